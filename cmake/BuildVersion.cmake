# The version that a build reports in its packages, its manual page and its
# CMake and pkg-config files. The release number comes from project(); git
# says where the sources stand against that release's tag, v<release>:
# - the tagged commit itself, or sources without git (a tarball): <release>;
# - N commits after the tag: <release>+git.N.<commit>, which Debian, semantic
#   versioning and pkg-config all order after the release;
# - no tag of this release yet (it is being prepared): <release>~git.N.<commit>,
#   N counted from the last earlier tag or the first commit, which Debian
#   orders before the release and after every earlier version.
#
# `cmake -DRELEASE=2.0.0 -DSOURCE=<folder> -P BuildVersion.cmake` prints it.

# Sets `result` to the version of the sources in `source_dir` for `release`;
# `git_folders` receives the files whose change can change it.
function(histogram_build_version release source_dir result git_folders)
  set(${result} ${release} PARENT_SCOPE)
  set(${git_folders} "" PARENT_SCOPE)
  find_program(HISTOGRAM_GIT git)
  if(NOT HISTOGRAM_GIT)
    return()
  endif()
  macro(git output)
    execute_process(COMMAND ${HISTOGRAM_GIT} -C ${source_dir} ${ARGN}
                    OUTPUT_VARIABLE ${output} RESULT_VARIABLE failed ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endmacro()
  # Sources unpacked inside some other repository are not its commits.
  git(top rev-parse --show-toplevel)
  if(failed)
    return()
  endif()
  file(REAL_PATH ${source_dir} source_real)
  file(REAL_PATH ${top} top_real)
  if(NOT source_real STREQUAL top_real)
    return()
  endif()
  git(commit rev-parse --short=10 HEAD)
  if(failed)
    return()
  endif()
  git(described describe --tags --long --match v[0-9]*)
  if(NOT failed AND described MATCHES "^v(.+)-([0-9]+)-g[0-9a-f]+$")
    set(tag ${CMAKE_MATCH_1})
    set(count ${CMAKE_MATCH_2})
  else()
    set(tag "")
    git(count rev-list --count HEAD)
  endif()
  if(tag STREQUAL release)
    if(count GREATER 0)
      set(${result} ${release}+git.${count}.${commit} PARENT_SCOPE)
    endif()
  else()
    set(${result} ${release}~git.${count}.${commit} PARENT_SCOPE)
  endif()
  git(git_dir rev-parse --absolute-git-dir)
  git(common_dir rev-parse --path-format=absolute --git-common-dir)
  set(${git_folders} ${git_dir}/HEAD ${git_dir}/logs/HEAD ${common_dir}/packed-refs
      ${common_dir}/refs/tags PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  histogram_build_version(${RELEASE} ${SOURCE} version unused)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
endif()
