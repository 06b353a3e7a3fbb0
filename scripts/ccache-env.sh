# Sourced by the build and test scripts: ccache hits across clones and build trees (the
# sanitizer and fuzz trees are configured from inside the tests) only with paths relative
# to the checkout's parent.
ccache_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$(dirname "$ccache_root")"
export CCACHE_NOHASHDIR=1
# pch_defines: the targets share precompiled JUCE headers (cmake/KestranePch.cmake), which
# ccache caches only with this; the inode cache spares it reading a precompiled header of some
# hundred megabytes again for every source that uses it.
export CCACHE_SLOPPINESS=pch_defines,time_macros
export CCACHE_INODECACHE=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
unset ccache_root
