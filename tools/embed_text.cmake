# Writes a C++ source that holds a text file's bytes as they are, behind one accessor:
#   cmake -DINPUT=file.txt -DOUTPUT=out.cpp -DHEADER=dir/header.h -DFUNCTION=name -P embed_text.cmake
# HEADER declares `std::string_view FUNCTION();`. Every byte is written as an escape, so no
# character of the text (a quote, a backslash, a NUL) can end or change the literal.
foreach(arg INPUT OUTPUT HEADER FUNCTION)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "embed_text: ${arg} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
set(body "")
set(offset 0)
# 32 bytes a line.
while(offset LESS hex_length)
  string(SUBSTRING "${hex}" ${offset} 64 chunk)
  string(REGEX REPLACE "(..)" "\\\\x\\1" chunk "${chunk}")
  string(APPEND body "    \"${chunk}\"\n")
  math(EXPR offset "${offset} + 64")
endwhile()
math(EXPR byte_count "${hex_length} / 2")
get_filename_component(input_name "${INPUT}" NAME)

set(source "// Generated at build time from ${input_name}: edit that file, not this one.
#include \"${HEADER}\"

namespace {

constexpr char kText[] =
    \"\"
${body};
static_assert(sizeof kText == ${byte_count} + 1);

}  // namespace

std::string_view ${FUNCTION}() { return {kText, sizeof kText - 1}; }
")

# Left alone when nothing changed, so what includes nothing new is not compiled again.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
