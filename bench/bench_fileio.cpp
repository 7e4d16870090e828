// Throughput of the file writer and reader in every mode against a plain
// sequential WriteFile/ReadFile loop over the same 256 MiB file in the same
// run. Prints MB/s and the ratio to the plain loop (goal: 0.9 or better for
// the buffered and overlapped modes); the overlapped modes also against the
// least an overlapped loop can do (issue, wait, next), which is the system's
// own floor for them. Not a test: nothing is asserted.
#include "bench/bench_clock.h"
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fileio/file_reader.h"
#include "fileio/file_writer.h"

namespace {

const int64_t k_file_bytes = 256ll << 20;
const int k_chunk_bytes = 65536; // what one caller call hands over or asks for
const int k_rounds = 5;          // best of, each paired with a plain run, the order alternating

std::vector<unsigned char> g_source; // 1 MiB, cycled through

double mb_per_s(double seconds) {
    // Each of the 4096 chunk offsets is a multiple of 64 KiB, so the modulo starts every chunk
    // (and every 256 KiB overlapped op) inside g_source with a whole chunk left before its end.
    return (double)k_file_bytes / (1024.0 * 1024.0) / seconds;
}

const unsigned char *source_at(int64_t offset) {
    return g_source.data() + (offset % (int64_t)g_source.size());
}

// Cheap check that a read pass delivered the file: sum of the first byte of
// every chunk.
uint64_t expected_checksum() {
    // Adds the first byte of each 64 KiB chunk, 4096 in all for 256 MiB; the read passes sum the
    // same positions, so a missing, short or reordered chunk usually changes the total.
    uint64_t sum = 0;
    for (int64_t at = 0; at < k_file_bytes; at += k_chunk_bytes)
        sum += source_at(at)[0];
    return sum;
}

double plain_write(const std::wstring &path) {
    double start = bench_wall_seconds();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    for (int64_t at = 0; at < k_file_bytes; at += k_chunk_bytes) {
        DWORD written = 0;
        // Synchronous 64 KiB writes through the file pointer; nothing is checked, and the caller
        // always prints write rows as correct.
        WriteFile(file, source_at(at), k_chunk_bytes, &written, nullptr);
    }
    CloseHandle(file);
    return bench_wall_seconds() - start;
}

double plain_read(const std::wstring &path, std::vector<unsigned char> &chunk, bool *ok) {
    double start = bench_wall_seconds();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    uint64_t sum = 0;
    int64_t total = 0;
    for (;;) {
        DWORD got = 0;
        // A failed call or a zero-byte read (end of file) ends the loop; total then shows whether
        // all 256 MiB came back.
        if (!ReadFile(file, chunk.data(), k_chunk_bytes, &got, nullptr) || got == 0)
            break;
        // Only the first byte of each call's chunk is summed, so the sum matches expected_checksum
        // only while every call returns a whole 64 KiB chunk in order.
        sum += chunk[0];
        total += got;
    }
    CloseHandle(file);
    *ok = total == k_file_bytes && sum == expected_checksum();
    return bench_wall_seconds() - start;
}

// The least an overlapped loop can do: one aligned buffer of the mode's
// buffer size, issue, wait, next. Shows how much of an overlapped mode's cost is the system's own.
double overlapped_loop(const std::wstring &path, bool write, DWORD extra_flags, int op_bytes, unsigned char *aligned,
                       bool *ok) {
    double start = bench_wall_seconds();
    HANDLE file = CreateFileW(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                              nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | extra_flags, nullptr);
    OVERLAPPED overlapped = {};
    // A manual-reset event, created signalled; GetOverlappedResult with wait TRUE blocks on it
    // until the issued operation completes.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    uint64_t sum = 0;
    int64_t total = 0;
    for (int64_t at = 0; at < k_file_bytes; at += op_bytes) {
        // An overlapped handle keeps no file pointer, so each operation carries its own 64-bit
        // offset split into low and high halves.
        overlapped.Offset = (DWORD)at;
        overlapped.OffsetHigh = (DWORD)(at >> 32);
        DWORD count = 0;
        if (write)
            memcpy(aligned, source_at(at), (size_t)op_bytes);
        BOOL done = write ? WriteFile(file, aligned, (DWORD)op_bytes, &count, &overlapped)
                          : ReadFile(file, aligned, (DWORD)op_bytes, &count, &overlapped);
        // Waiting right after each issue keeps one operation in flight, which is the
        // issue-wait-next floor this loop stands for.
        if (!done && GetLastError() == ERROR_IO_PENDING)
            done = GetOverlappedResult(file, &overlapped, &count, TRUE);
        if (!done || count == 0)
            break;
        // Takes one byte every 64 KiB within the operation, so a 262144-byte read adds the same
        // four chunk starts that expected_checksum adds.
        for (DWORD i = 0; i < count; i += k_chunk_bytes)
            sum += aligned[i];
        total += count;
    }
    CloseHandle(overlapped.hEvent);
    CloseHandle(file);
    *ok = total == k_file_bytes && (write || sum == expected_checksum());
    return bench_wall_seconds() - start;
}

struct WriterSetting {
    const char *name;
    int mode;
    int buffer_size;
    int min_buffers;
    int max_buffers;
    // Only overlapped_loop uses flags; the writer gets its mode, and the print is meant to compare
    // it with a loop opened the same way.
    DWORD flags; // of the matching overlapped loop
};

double writer_run(const std::string &path, const WriterSetting &setting) {
    // Timing spans open to close, so whatever the writer still has to flush at close is counted.
    double start = bench_wall_seconds();
    FileWriter writer;
    file_writer_open(&writer, path.c_str(), setting.mode, setting.buffer_size, setting.min_buffers,
                     setting.max_buffers);
    for (int64_t at = 0; at < k_file_bytes; at += k_chunk_bytes)
        file_writer_write(&writer, source_at(at), k_chunk_bytes);
    file_writer_close(&writer);
    return bench_wall_seconds() - start;
}

struct ReaderSetting {
    const char *name;
    int mode;
    int buffer_size;
    int buffer_count;
    DWORD flags; // of the matching overlapped loop
};

double reader_run(const std::string &path, const ReaderSetting &setting, std::vector<unsigned char> &chunk, bool *ok) {
    double start = bench_wall_seconds();
    FileReader reader;
    file_reader_open(&reader, path.c_str(), setting.mode, setting.buffer_size, setting.buffer_count);
    uint64_t sum = 0;
    int64_t total = 0;
    for (;;) {
        int got = file_reader_read(&reader, chunk.data(), k_chunk_bytes);
        // A zero or negative count ends the read, as end of file or failure; the total and
        // checksum decide which.
        if (got <= 0)
            break;
        sum += chunk[0];
        total += got;
    }
    file_reader_close(&reader);
    *ok = total == k_file_bytes && sum == expected_checksum();
    return bench_wall_seconds() - start;
}

void print_row(const char *name, double ours, double plain, double overlapped, bool ok) {
    // The ratio is the plain loop's time over ours, which equals our speed over plain's: plain
    // 0.40 s against ours 0.50 s prints 0.80.
    printf("  %-40s %6.0f MB/s   plain %6.0f MB/s   ratio %.2f", name, mb_per_s(ours), mb_per_s(plain), plain / ours);
    // Zero marks a row with no overlapped loop (writer mode 0, reader modes below 1), since no
    // timed run can take zero seconds.
    if (overlapped > 0)
        printf("   | overlapped loop %5.0f MB/s, ratio %.2f", mb_per_s(overlapped), overlapped / ours);
    printf("%s\n", ok ? "" : "   (WRONG BYTES)");
}

} // namespace

int main() {
    g_source.resize(1 << 20);
    uint32_t state = 12345;
    for (unsigned char &byte : g_source) {
        // A fixed-seed linear congruential step keeps the top byte of each state, so every run
        // writes identical bytes and the checksum is fixed.
        state = state * 1664525u + 1013904223u;
        byte = (unsigned char)(state >> 24);
    }
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // The process id keeps two concurrent runs from sharing one temporary file.
    std::wstring wide_path =
        std::wstring(temp) + L"vorn-bench-fileio-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    char utf8[MAX_PATH * 3];
    // The writer and reader are handed a narrow string, so the wide temporary path is converted to
    // UTF-8 for them while the plain loops keep the wide form.
    WideCharToMultiByte(CP_UTF8, 0, wide_path.c_str(), -1, utf8, sizeof(utf8), nullptr, nullptr);
    std::string path = utf8;
    std::vector<unsigned char> chunk(k_chunk_bytes);
    // 8191 spare bytes leave room for a 262144-byte window starting on an 8192-byte boundary
    // wherever the vector's storage lands.
    std::vector<unsigned char> loop_block(262144 + 8191); // the largest buffer of the settings below
    // Rounds the address up to the next multiple of 8192: storage at 0x1234 gives 0x2000, skipping
    // at most 8191 bytes.
    unsigned char *aligned = (unsigned char *)(((uintptr_t)loop_block.data() + 8191) & ~(uintptr_t)8191);

    printf("file %lld MiB, %d-byte calls, best of %d (each against its own plain run)\n",
           (long long)(k_file_bytes >> 20), k_chunk_bytes, k_rounds);
    printf("write\n");
    const WriterSetting writers[] = {
        {"mode 0 (direct)", 0, 0, 0, 0, 0},
        {"mode 1, 65536 x 4..16", 1, 65536, 4, 16, 0},
        {"mode 1, 65536 x 16..128", 1, 65536, 16, 128, 0},
        {"mode 2 (write-through), 65536 x 4..16", 2, 65536, 4, 16, FILE_FLAG_WRITE_THROUGH},
        {"mode 3 (unbuffered), 65536 x 4..16", 3, 65536, 4, 16, FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH},
        {"mode 3 (unbuffered), 65536 x 16..128", 3, 65536, 16, 128, FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH},
    };
    for (const WriterSetting &setting : writers) {
        // 1e30 is larger than any real timing, so the first round always sets each best.
        double best_ours = 1e30, best_plain = 1e30, best_loop = 1e30;
        for (int round = 0; round < k_rounds; round++) {
            // Each run starts from no file, so neither pays for truncating
            // the other's 256 MiB; the order alternates against drift.
            double plain = 0, ours = 0;
            for (int turn = 0; turn < 2; turn++) {
                DeleteFileW(wide_path.c_str());
                // Round 0 runs plain first and round 1 ours first, alternating from there, so
                // neither side always gets the warmer second turn.
                if ((turn + round) % 2 == 0)
                    plain = plain_write(wide_path);
                else
                    ours = writer_run(path, setting);
            }
            best_plain = plain < best_plain ? plain : best_plain;
            best_ours = ours < best_ours ? ours : best_ours;
            // Mode 0 writes directly, so it gets no overlapped loop to compare with.
            if (setting.mode != 0) {
                DeleteFileW(wide_path.c_str());
                bool ok = false;
                double loop = overlapped_loop(wide_path, true, setting.flags, setting.buffer_size, aligned, &ok);
                best_loop = loop < best_loop ? loop : best_loop;
            }
        }
        print_row(setting.name, best_ours, best_plain, setting.mode != 0 ? best_loop : 0, true);
    }

    DeleteFileW(wide_path.c_str());
    // One plain write leaves a complete file for every read setting, and since it was just written
    // it sits in the system cache.
    plain_write(wide_path);
    printf("read (the file is in the system cache)\n");
    const ReaderSetting readers[] = {
        {"mode -1 (unbuffered), 65536 x 8", -1, 65536, 8, 0},
        {"mode 0, 65536 x 8", 0, 65536, 8, 0},
        {"mode 0, direct", 0, 0, 0, 0},
        {"mode 1 (unbuffered), 65536 x 8", 1, 65536, 8, FILE_FLAG_NO_BUFFERING},
        {"mode 2, 65536 x 8", 2, 65536, 8, 0},
        {"mode 2, 262144 x 3 (default)", 2, 262144, 3, 0},
    };
    for (const ReaderSetting &setting : readers) {
        double best_ours = 1e30, best_plain = 1e30, best_loop = 1e30;
        bool all_ok = true;
        for (int round = 0; round < k_rounds; round++) {
            bool ok_plain = false, ok_ours = false;
            double plain = 0, ours = 0;
            for (int turn = 0; turn < 2; turn++) {
                if ((turn + round) % 2 == 0)
                    plain = plain_read(wide_path, chunk, &ok_plain);
                else
                    ours = reader_run(path, setting, chunk, &ok_ours);
            }
            all_ok = all_ok && ok_plain && ok_ours;
            best_plain = plain < best_plain ? plain : best_plain;
            best_ours = ours < best_ours ? ours : best_ours;
            // Only reader modes 1 and up are set against an overlapped loop; the loop reads the
            // same file with the setting's buffer size and flags.
            if (setting.mode >= 1) {
                bool ok_loop = false;
                double loop = overlapped_loop(wide_path, false, setting.flags, setting.buffer_size, aligned, &ok_loop);
                all_ok = all_ok && ok_loop;
                best_loop = loop < best_loop ? loop : best_loop;
            }
        }
        print_row(setting.name, best_ours, best_plain, setting.mode >= 1 ? best_loop : 0, all_ok);
    }
    DeleteFileW(wide_path.c_str());
    return 0;
}
