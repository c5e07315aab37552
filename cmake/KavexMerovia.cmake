# Helpers shared by every folder of the project.

# Warnings as errors for our own code only.
function(km_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# Our own static libraries are always linked whole: module start-up code registers classes and
# texts, and must not be dropped because nothing calls into its file.
function(km_link_deps target scope)
  foreach(dep ${ARGN})
    if(dep MATCHES "^km_")
      target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      target_link_libraries(${target} ${scope} ${dep})
    endif()
  endforeach()
endfunction()

# km_library(<target> [DEPS <targets...>]): a static library of every .cpp in the calling folder,
# whose headers are included as "<folder>/<Header>.h" from the project root.
function(km_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    km_link_deps(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  km_link_deps(${target} PUBLIC ${ARG_DEPS})
  km_warnings(${target})
endfunction()

# km_test(<name> [DEPS <targets...>] [SOURCES <files...>]): one GoogleTest executable of every .cpp in
# the calling folder (or the given sources), its tests discovered when ctest runs.
function(km_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  km_link_deps(${name} PRIVATE ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    KM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    KM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  km_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KM_TEST=1")
endfunction()

# km_program(<target> SOURCES <files...> DEPS <targets...>): one of the system's programs.
function(km_program target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  km_link_deps(${target} PRIVATE ${ARG_DEPS})
  km_warnings(${target})
endfunction()

# Every project library that exists, highest first: whole-archive groups listed against their
# dependency order would be repeated on the link line.
function(km_all_libraries out)
  set(libs)
  foreach(lib km_service_core km_servers km_notify km_instruments km_comm km_model km_base km_platform)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
