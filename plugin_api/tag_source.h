// The text tags and file facts of one file, made by a "tag" service. Built
// into the host and every input plug-in; used by one thread at a time.
#pragma once
#include <stdint.h>

// Slot order is the binary contract with plug-ins (see input_source.h): slot
// 0 is the deleting destroy, no C++ destructor is declared, every slot keeps
// its place. Every text returned is owned by the object: a getter's value
// stays valid until the object is destroyed or the same field is set again.
class TagSource {
public:
    // slot 0: deleting destroy; the host passes flags 1.
    virtual void Destroy(int flags) = 0;
    // slot 1: the plug-in's type name.
    virtual const char *GetType() = 0;
    // slots 2-8: tag values, "" when absent (never null).
    virtual const char *GetTitle() = 0;   // slot 2
    virtual const char *GetArtist() = 0;  // slot 3
    virtual const char *GetAlbum() = 0;   // slot 4
    virtual const char *GetGenre() = 0;   // slot 5
    virtual const char *GetTrack() = 0;   // slot 6
    virtual const char *GetYear() = 0;    // slot 7
    virtual const char *GetComment() = 0; // slot 8
    // slots 9-15: store a copy under the getter's key, or do nothing.
    virtual void SetTitle(const char *value) = 0;   // slot 9
    virtual void SetArtist(const char *value) = 0;  // slot 10
    virtual void SetAlbum(const char *value) = 0;   // slot 11
    virtual void SetGenre(const char *value) = 0;   // slot 12
    virtual void SetTrack(const char *value) = 0;   // slot 13
    virtual void SetYear(const char *value) = 0;    // slot 14
    virtual void SetComment(const char *value) = 0; // slot 15
    // slot 16: always false.
    virtual bool ReturnsFalse() = 0;
    // slot 17: file size in bytes.
    virtual int64_t GetFileSize() = 0;
    // slot 18: the path after its last '\' or '/'; the whole path without one.
    virtual const char *GetFileNamePart() = 0;
    // slot 19: the path given to the factory.
    virtual const char *GetFilePath() = 0;
    // slot 20: from the last '.' of the last path component, dot included; "".
    virtual const char *GetFileExtension() = 0;

protected:
    ~TagSource() {}
};
