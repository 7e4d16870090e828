# Library search speed over a filled vorn.db, and the library scan.
if(TARGET vorn_library)
  vorn_add_bench(bench_library_search SOURCES bench_library_search.cpp LIBS vorn_library vorn_dep_sqlite3)
endif()
