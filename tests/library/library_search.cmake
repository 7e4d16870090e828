# Library search over a real vorn.db made by the test itself.
if(TARGET vorn_library)
  vorn_add_test(test_library_search SOURCES test_library_search.cpp LIBS vorn_library vorn_dep_sqlite3)
endif()
