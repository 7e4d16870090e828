# File reader and writer tests.
vorn_add_test(test_file_reader NO_PCH SOURCES test_file_reader.cpp fileio_fake_syscalls.cpp fileio_test_files.cpp
  LIBS vorn_fileio)
vorn_add_test(test_file_writer SOURCES test_file_writer.cpp fileio_fake_syscalls.cpp fileio_test_files.cpp
  LIBS vorn_fileio)
vorn_add_test(test_file_writer_position SOURCES test_file_writer_position.cpp fileio_test_files.cpp
  LIBS vorn_fileio)
vorn_add_test(test_whole_file SOURCES test_whole_file.cpp fileio_test_files.cpp LIBS vorn_fileio)
