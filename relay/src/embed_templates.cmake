# Writes relay_templates.hpp: the four mail templates and the calculator expression from the
# game's settings, as string constants. Run with -DTEMPLATES=dir -DSETTINGS=file -DOUT=file.
set(subjects "")
set(bodies "")
foreach(n 1 2 3 4)
  file(READ ${TEMPLATES}/scenario-${n}.txt text)
  string(FIND "${text}" "\n\n" split)
  if(split EQUAL -1)
    message(FATAL_ERROR "scenario-${n}.txt: a Subject line and an empty line must come first")
  endif()
  string(SUBSTRING "${text}" 0 ${split} subject)
  math(EXPR body_start "${split} + 2")
  string(SUBSTRING "${text}" ${body_start} -1 body)
  if(NOT subject MATCHES "^Subject: ")
    message(FATAL_ERROR "scenario-${n}.txt must start with \"Subject: \"")
  endif()
  string(REGEX REPLACE "^Subject: " "" subject "${subject}")
  string(APPEND subjects "    R\"TEMPLATE(${subject})TEMPLATE\",\n")
  string(APPEND bodies "    R\"TEMPLATE(${body})TEMPLATE\",\n")
endforeach()
file(READ ${SETTINGS} settings)
string(JSON expression GET "${settings}" answers calculatorExpression)
file(WRITE ${OUT}.tmp "// Generated from relay/templates and config/settings.json. Do not edit.
#pragma once

namespace relay {

inline constexpr const char* kScenarioSubjects[] = {
${subjects}};

inline constexpr const char* kScenarioBodies[] = {
${bodies}};

inline constexpr const char* kCalculatorExpression = R\"TEMPLATE(${expression})TEMPLATE\";

}  // namespace relay
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
