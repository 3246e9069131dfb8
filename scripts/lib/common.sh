# Shared by the scripts: package checks, the build folders and stage bookkeeping.
# shellcheck shell=bash

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# ensure_packages NAME...: installs the Debian packages that are missing (as root), or says how.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]}; install them with: sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "installing ${missing[*]}" >&2
    if [ -z "${volarin_apt_updated:-}" ]; then
        apt-get update -q >&2
        volarin_apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# The packages every build needs.
base_packages=(cmake ninja-build g++ clang-14 pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libpng-dev python3 libstb-dev zlib1g-dev)
# The tool's web server (Boost.Beast, header-only).
base_packages+=(libboost-dev)
# The Python package and its tests.
base_packages+=(python3-dev pybind11-dev python3-numpy python3-pytest mypy)
# The tool's man page.
base_packages+=(help2man groff-base)

# configure_tree DIR [CMAKE ARGS...]: configures DIR once, and again only when the arguments change.
configure_tree() {
    local dir=$1
    shift
    local stamp="$dir/.volarin-configure-args"
    local wanted="$*"
    if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
        # A cache would keep what earlier arguments set and these no longer do.
        rm -f "$dir/CMakeCache.txt"
        cmake -S "$repo_root" -B "$dir" -G Ninja "$@"
        printf '%s' "$wanted" >"$stamp"
    fi
}

# build_tree DIR [CMAKE ARGS...]: configures DIR as configure_tree does and builds it.
build_tree() {
    configure_tree "$@"
    cmake --build "$1" --parallel "$jobs"
}

# Every test tree is optimised as a release is, with line tables only for its debug information
# (-g1): stack traces of the sanitizers and valgrind still name files and lines, and full debug
# information, half of the compile time of the template-heavy units, is built for nobody.
test_tree_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# The arguments of the main tree build/, which the Linux stage builds and tests and others reuse.
# Its compile commands serve clang-tidy in the style stage, which builds it first.
main_tree_args=(-DVOLARINHELPER_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${test_tree_flags[@]}")
# The arguments of the clang tree build/fuzz: everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the API fuzzer. The sanitizers stage runs the whole suite in it,
# the fuzz stage the fuzzer; its packages first.
fuzz_packages=(clang-14 libfuzzer-14-dev libclang-rt-14-dev)
# It is the one clang tree, so it builds the examples too, warnings as errors.
fuzz_tree_args=(-DVOLARINHELPER_FUZZ=ON -DVOLARINHELPER_WARNINGS_AS_ERRORS=ON -DVOLARINHELPER_EXAMPLES=ON
    -DVOLARINHELPER_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${test_tree_flags[@]}")
# The arguments of the 64-bit Windows tree build/windows, which the windows stage builds and tests
# and the packaging stage packs.
windows_tree_args=(--toolchain cmake/toolchains/mingw-w64-x86_64.cmake -DVOLARINHELPER_WARNINGS_AS_ERRORS=ON
    "${test_tree_flags[@]}")
# The 32-bit Windows tree build/windows-i686, likewise.
windows_i686_tree_args=(--toolchain cmake/toolchains/mingw-w64-i686.cmake -DVOLARINHELPER_WARNINGS_AS_ERRORS=ON
    "${test_tree_flags[@]}")
