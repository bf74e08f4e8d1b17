# Writes OUT, a source file defining tessary::buildVersion(): VERSION and the commit the
# sources are at ("0.1.0 (commit 30adbeb)", "-modified" when the tree has changes, "unknown"
# outside a git checkout). Run at every build; the file changes only when the text does, so
# a build with nothing new compiles nothing.
#   cmake -DSOURCE=... -DOUT=... -DVERSION=... -P BuildVersion.cmake
set(commit "unknown")
find_program(GIT git)
if(GIT AND EXISTS ${SOURCE}/.git)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE failed)
  if(NOT failed AND head)
    set(commit ${head})
    execute_process(COMMAND ${GIT} -C ${SOURCE} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(changes)
      string(APPEND commit "-modified")
    endif()
  endif()
endif()
set(text "// Written by cmake/BuildVersion.cmake at build time.
#include \"base/build_version.h\"

std::string_view tessary::buildVersion() {
  return \"${VERSION} (commit ${commit})\";
}
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
