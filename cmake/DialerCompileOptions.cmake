# Compiler warnings and sanitizers shared by every target of the project.

set(DIALER_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Wcast-qual -Wundef)
if(DIALER_WERROR)
  list(APPEND DIALER_WARNINGS -Werror)
endif()

if(DIALER_SANITIZE)
  string(REPLACE "," ";" _dialer_sanitizers "${DIALER_SANITIZE}")
  foreach(_s IN LISTS _dialer_sanitizers)
    add_compile_options(-fsanitize=${_s})
    add_link_options(-fsanitize=${_s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fno-sanitize-recover=all)
endif()

# dialer_target_warnings(<target>): the project's warning set for our own code only
# (third-party headers come in as system includes and stay quiet).
function(dialer_target_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${DIALER_WARNINGS}>)
endfunction()

# dialer_fuzz_coverage(<target>): in a fuzz build, a library reports coverage to the fuzz
# targets that drive it, so the fuzzer learns from the library's branches too.
function(dialer_fuzz_coverage target)
  if(DIALER_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# dialer_library(<name> SOURCES ... [DEPS ...]): one library target per src/ folder.
function(dialer_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  dialer_target_warnings(${name})
  dialer_fuzz_coverage(${name})
endfunction()
