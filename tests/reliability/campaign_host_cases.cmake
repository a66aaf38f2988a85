# The campaign host setting at configure time: a table of values that are hosts
# (taken) and values that are not (refused), then whole configures of the project
# with values that once ran shell text or built another host than the menu shows:
# each fails with the one message, runs nothing and writes no header.
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P campaign_host_cases.cmake
include(${SOURCE_DIR}/cmake/CampaignHost.cmake)

set(failed 0)
set(good "www.example.org" "example.org:8080" "localhost" "10.0.0.1" "10.0.0.1:65535" "[::1]" "[::1]:8080"
         "[2001:db8::7]" "a-b.c-d.example" "x")
foreach(v IN LISTS good)
  stage_campaign_host_error("${v}" why)
  if(why)
    message(SEND_ERROR "refused the host \"${v}\": ${why}")
    set(failed 1)
  endif()
endforeach()

set(bad "" "a#b" "a\\b" "a\"b" "a'b" "a b" "a\tb" "a\rb" "a\nb" "a/b" "a%b" "a$b" "a`b`"
        "-a.org" "a-.org" "a..org" ".a.org" "a.org." "a.org:" "a.org:0" "a.org:65536" "a.org:123456"
        "a.org:8o" "[::1]:0" "[::1]:70000" "[::1" "::1]" "[1.2.3.4]" "[::1]x" "http://a.org" "a.org/page" "é.org" "a,b")
# (A ";" cannot stand in a list: those go one by one.)
set(bad_1 "a;touch PWNED")
set(bad_2 "a.org;")
foreach(name IN LISTS bad ITEMS bad_1 bad_2)
  if(name MATCHES "^bad_[0-9]$")
    set(v "${${name}}")
  else()
    set(v "${name}")
  endif()
  stage_campaign_host_error("${v}" why)
  if(NOT why)
    message(SEND_ERROR "took \"${v}\" for a host")
    set(failed 1)
  endif()
endforeach()

# Whole configures: the first check comes before any package is looked for, so
# that these fail in a moment.
set(configure_1 "www.example.org;touch ${WORK_DIR}/PWNED")
set(configure_2 "www.example.org#other")
set(configure_3 "a\"\\b")
foreach(name configure_1 configure_2 configure_3)
  set(v "${${name}}")
  file(REMOVE_RECURSE "${WORK_DIR}/build")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build "-DCAMPAIGN_HOST=${v}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(rc EQUAL 0)
    message(SEND_ERROR "configured with CAMPAIGN_HOST \"${v}\"")
    set(failed 1)
  elseif(NOT err MATCHES "CAMPAIGN_HOST .* is not a host name or address with an optional port")
    message(SEND_ERROR "no clear message for \"${v}\":\n${err}")
    set(failed 1)
  endif()
  if(EXISTS "${WORK_DIR}/PWNED" OR EXISTS "${WORK_DIR}/build/generated/stage_build.h")
    message(SEND_ERROR "CAMPAIGN_HOST \"${v}\" ran something or wrote the header")
    set(failed 1)
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}/build")
if(failed)
  message(FATAL_ERROR "campaign host cases failed")
endif()
