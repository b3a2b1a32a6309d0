# Sourced by the scripts that build: compiles through ccache when it is installed
# (scripts/deps.sh installs it). Paths under the checkout are hashed relative to it, and
# no test's object holds the build's folders (tests/support/BuildPaths.h), so a fresh
# clone anywhere reuses what an earlier clone compiled.
compiler_cache=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=$root
    # Debug information names no build folder (CMakeLists.txt maps them away), so the
    # folder a build runs in need not be part of what the cache compares.
    export CCACHE_NOHASHDIR=1
    compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
