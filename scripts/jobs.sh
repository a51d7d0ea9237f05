# Sourced by the scripts that build (and run the tests): sets `jobs` to CMAKE_BUILD_PARALLEL_LEVEL,
# else to every core. CMake takes only a positive whole number there, and reads the variable
# itself in every build a test starts, so any other value is refused here, before the packages
# and the configure step rather than after them.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if [[ ! $jobs =~ ^[0-9]+$ ]] || ((10#$jobs == 0)); then
  echo "CMAKE_BUILD_PARALLEL_LEVEL must be a positive whole number (the jobs run at once), not '$jobs'." >&2
  exit 2
fi
jobs=$((10#$jobs))
