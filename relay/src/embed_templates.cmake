# Writes relay_templates.hpp: the four mail templates of each language and the calculator
# expression from the game's settings, as string constants. Run with
# -DLANGUAGES=tag=dir,tag=dir,... (in the order of languages.hpp) -DSETTINGS=file -DOUT=file.
string(REPLACE "," ";" languages "${LANGUAGES}")
set(tags "")
set(subjects "")
set(bodies "")
foreach(entry IN LISTS languages)
  string(FIND "${entry}" "=" equals)
  string(SUBSTRING "${entry}" 0 ${equals} tag)
  math(EXPR dir_start "${equals} + 1")
  string(SUBSTRING "${entry}" ${dir_start} -1 dir)
  string(APPEND tags "    \"${tag}\",\n")
  string(APPEND subjects "    {\n")
  string(APPEND bodies "    {\n")
  foreach(n 1 2 3 4)
    set(file ${dir}/scenario-${n}.txt)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${tag}: no template ${file}")
    endif()
    file(READ ${file} text)
    string(FIND "${text}" "\n\n" split)
    if(split EQUAL -1)
      message(FATAL_ERROR "${file}: a Subject line and an empty line must come first")
    endif()
    string(SUBSTRING "${text}" 0 ${split} subject)
    math(EXPR body_start "${split} + 2")
    string(SUBSTRING "${text}" ${body_start} -1 body)
    if(NOT subject MATCHES "^Subject: ")
      message(FATAL_ERROR "${file} must start with \"Subject: \"")
    endif()
    string(REGEX REPLACE "^Subject: " "" subject "${subject}")
    string(APPEND subjects "        R\"TEMPLATE(${subject})TEMPLATE\",\n")
    string(APPEND bodies "        R\"TEMPLATE(${body})TEMPLATE\",\n")
  endforeach()
  string(APPEND subjects "    },\n")
  string(APPEND bodies "    },\n")
endforeach()
file(READ ${SETTINGS} settings)
string(JSON expression GET "${settings}" answers calculatorExpression)
file(WRITE ${OUT}.tmp "// Generated from relay/templates and config/settings.json. Do not edit.
#pragma once

namespace relay {

// The language of each row of the tables below, by its tag.
inline constexpr const char* kTemplateLanguages[] = {
${tags}};

inline constexpr const char* kScenarioSubjects[][4] = {
${subjects}};

inline constexpr const char* kScenarioBodies[][4] = {
${bodies}};

inline constexpr const char* kCalculatorExpression = R\"TEMPLATE(${expression})TEMPLATE\";

}  // namespace relay
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
