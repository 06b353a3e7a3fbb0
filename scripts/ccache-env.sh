# Sourced by the build and test scripts: ccache hits across clones and build trees (the
# sanitizer and fuzz trees are configured from inside the tests) only with paths relative
# to the checkout's parent.
ccache_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$(dirname "$ccache_root")"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=time_macros
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
unset ccache_root
