# Helpers shared by every folder of the project.

# Our own code's warnings; errors with KM_WERROR (developers and CI), never by default, so that a
# packager's newer compiler with new warnings still builds the release.
function(km_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(KM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # g++ 12 at -O3 reports overlapping copies inside std::string that cannot happen (its
    # -Wrestrict false positives on inlined string concatenation): still shown, never fatal.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
      # Once the standard headers come precompiled, g++ 12 no longer keeps its flow warnings out of
      # their inlined code, and the same kind of false positives come as these.
      if(KM_PRECOMPILED_HEADERS)
        target_compile_options(${target} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overflow
                                                 -Wno-error=stringop-overread)
      endif()
    endif()
  endif()
endfunction()

# Plain linking: nothing registers itself at start, each library's Register…Classes() call
# reaches every class and text it registers, so the linker may drop whatever nobody uses.
function(km_link_deps target scope)
  target_link_libraries(${target} ${scope} ${ARGN})
endfunction()

# km_registration(<target> <deps...>): tells a shared main (tests, benchmarks) which
# Register…Classes() call to make: that of the highest project library among the target's
# direct dependencies, which makes the ones below it. A new library with a call of its own is
# added here above the ones it uses.
function(km_registration target)
  if(km_statistics_ui IN_LIST ARGN)
    set(header statistics/ui/StatisticsUiRegistrationUnit.h)
    set(call RegisterStatisticsUiClasses)
  elseif(km_dialogs_ui IN_LIST ARGN)
    set(header dialogs/ui/DialogsUiRegistrationUnit.h)
    set(call RegisterDialogsUiClasses)
  elseif(km_navigation_ui IN_LIST ARGN)
    set(header navigation/ui/NavigationUiRegistrationUnit.h)
    set(call RegisterNavigationUiClasses)
  elseif(km_shell IN_LIST ARGN)
    set(header shell/ShellRegistrationUnit.h)
    set(call RegisterShellClasses)
  elseif(km_pictures IN_LIST ARGN)
    set(header pictures/ui/PicturesRegistrationUnit.h)
    set(call RegisterPicturesClasses)
  elseif(km_service_core IN_LIST ARGN)
    set(header service/ServiceRegistrationUnit.h)
    set(call RegisterServiceClasses)
  elseif(km_dialogs IN_LIST ARGN)
    set(header dialogs/DialogsRegistrationUnit.h)
    set(call RegisterDialogsClasses)
  elseif(km_navigation IN_LIST ARGN)
    set(header navigation/NavigationRegistrationUnit.h)
    set(call RegisterNavigationClasses)
  elseif(km_statistics IN_LIST ARGN)
    set(header statistics/StatisticsRegistrationUnit.h)
    set(call RegisterStatisticsClasses)
  elseif(km_notify IN_LIST ARGN)
    set(header notify/NotifyRegistrationUnit.h)
    set(call RegisterNotifyClasses)
  elseif(km_servers IN_LIST ARGN)
    set(header servers/ServersRegistrationUnit.h)
    set(call RegisterServersClasses)
  elseif(km_instruments IN_LIST ARGN)
    set(header instruments/InstrumentsRegistrationUnit.h)
    set(call RegisterInstrumentsClasses)
  elseif(km_comm IN_LIST ARGN)
    set(header comm/CommRegistrationUnit.h)
    set(call RegisterCommClasses)
  elseif(km_model IN_LIST ARGN)
    set(header model/ModelRegistrationUnit.h)
    set(call RegisterModelClasses)
  elseif(km_base IN_LIST ARGN)
    set(header base/BaseRegistrationUnit.h)
    set(call RegisterBaseClasses)
  else()
    return()
  endif()
  target_compile_definitions(${target} PRIVATE KM_REGISTRATION_HEADER="${header}" KM_REGISTRATION_CALL=${call})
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

# km_unity_batches(): with KM_UNITY_BUILD, every target made after the call compiles its files a
# batch at a time in one translation unit each, so the heavy headers they share (GoogleTest, Qt
# Widgets, the project's own) are read, and the templates they use instantiated and optimised, once a
# batch instead of once a file: on the 2-core CI machines that is most of the build. Files of one
# target may end up in one batch, so they share their anonymous namespaces: two files of a target
# must not define the same helper name (such helpers belong in a shared header), and a file that
# defines macros for itself undefines them at its end.
macro(km_unity_batches)
  if(KM_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_MODE BATCH)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KM_UNITY_BATCH_SIZE})
  endif()
endmacro()

# km_test(<name> [DEPS <targets...>] [SOURCES <files...>] [LABELS <labels>]): one GoogleTest
# executable of every .cpp in the calling folder (or the given sources), its tests discovered when
# ctest runs. Its main is the shared tests/support/TestMain.cpp, which registers the classes and
# texts of the libraries linked.
function(km_test name)
  cmake_parse_arguments(ARG "" "LABELS" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  # The main stays apart: beside a file that defines the optional registration it would see
  # that definition and judge the weak declaration's check always true.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  km_link_deps(${name} PRIVATE ${ARG_DEPS})
  km_registration(${name} ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    KM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    KM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  km_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KM_TEST=1" LABELS "${ARG_LABELS}")
endfunction()

# km_program(<target> SOURCES <files...> DEPS <targets...>): one of the system's programs.
function(km_program target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  km_link_deps(${target} PRIVATE ${ARG_DEPS})
  # Shared libraries only a dropped part of a static library needed stay off the program.
  target_link_options(${target} PRIVATE LINKER:--as-needed)
  km_warnings(${target})
endfunction()

# Every project library that exists, highest first.
function(km_all_libraries out)
  set(libs)
  foreach(lib km_shell km_service_core km_dialogs km_statistics km_images km_servers km_notify km_instruments km_comm km_model km_base km_platform)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# km_compiled_targets(<var>): every library and program target of the project's folders, in folder
# order, into <var>.
function(km_compiled_targets var)
  set(result "")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        list(APPEND result ${target})
      endif()
    endforeach()
  endwhile()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# km_precompiled_headers(): every C++ target of the project with several files of its own compiles
# the standard library's common headers (and a test program GoogleTest's too) once, as a
# precompiled header, instead of once a file: on the 2-core CI machines that is a good part of the
# build. Called once, after every folder is added.
function(km_precompiled_headers)
  if(NOT KM_PRECOMPILED_HEADERS)
    return()
  endif()
  km_compiled_targets(targets)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    # One file would pay for the header as much as it saves.
    if(count LESS 3)
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(libraries AND "GTest::gtest" IN_LIST libraries)
      target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/Test.h)
    else()
      target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/Standard.h)
    endif()
  endforeach()
endfunction()

# km_batch_sources(): writes batch-sources.txt into the build folder, one line for each project
# source file that a batch of its target may hold ("<target><TAB><file>"), whatever the batch size,
# so that scripts/check-file-local-names.py can see which files' file-local names may meet. Called
# once, after every folder is added.
function(km_batch_sources)
  set(lines "")
  km_compiled_targets(targets)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(NOT source MATCHES "\\.cpp$" OR source MATCHES "\\$<")
        continue()
      endif()
      get_filename_component(file ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_source_file_property(alone ${file} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      # A made file that only includes a project file (KM_BATCH_SOURCE) stands for that file.
      get_source_file_property(stands_for ${file} TARGET_DIRECTORY ${target} KM_BATCH_SOURCE)
      if(stands_for)
        set(file ${stands_for})
      endif()
      string(FIND "${file}" "${PROJECT_BINARY_DIR}/" generated)
      if(NOT alone AND generated EQUAL -1)
        string(APPEND lines "${target}\t${file}\n")
      endif()
    endforeach()
  endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/batch-sources.txt "${lines}")
endfunction()
