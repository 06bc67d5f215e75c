# Sourced by the build scripts: sets `launcher` to the CMake arguments that put ccache in front of the
# compilers, when it is installed. With -g ccache would hash the build folder; the base folder and
# NOHASHDIR let a fresh clone, or another worktree, hit what an earlier one compiled.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)}
  export CCACHE_NOHASHDIR=1
fi
