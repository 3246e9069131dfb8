#!/usr/bin/env bash
# Checks the Debian packages that cpack made: names, dependencies and contents, what lintian says,
# and that an application builds and runs against them unpacked into a temporary root (nothing is
# installed on this machine).
# Usage: check_debs.sh PACKAGE_DIR SOURCE_DIR
set -uo pipefail
packages=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

deb_of() { ls "$packages"/"$1"_*.deb 2>/dev/null | head -n 1; }
field() { dpkg-deb -f "$1" "$2"; }
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }

# has PACKAGE PATH-REGEX...: the package holds a file matching each pattern.
has() {
    local deb=$1
    shift
    local listing pattern
    listing=$(contents "$deb")
    for pattern in "$@"; do
        grep -qE "^$pattern\$" <<<"$listing" || fail "$(basename "$deb") lacks $pattern"
    done
}
# lacks PACKAGE PATH-REGEX: no file of the package matches.
lacks() {
    contents "$1" | grep -qE "$2" && fail "$(basename "$1") holds $2"
    return 0
}
# depends PACKAGE NAME...: the Depends field names each.
depends() {
    local deb=$1
    shift
    local depends name
    depends=$(field "$deb" Depends)
    for name in "$@"; do
        grep -qE "(^|, )$name( |,|\$)" <<<"$depends" || fail "$(basename "$deb") does not depend on $name: $depends"
    done
}

runtime=$(deb_of libvolarinhelper0)
development=$(deb_of libvolarinhelper-dev)
tool=$(deb_of volarin)
simulator=$(deb_of vlxvolarin-simulator)
python=$(deb_of python3-volarinhelper)
toolkit=$(deb_of libvolarinhelper-toolkit0)
for deb in runtime development toolkit tool simulator; do
    [ -n "${!deb}" ] || fail "no $deb package in $packages"
done
[ "$failures" -eq 0 ] || exit 1

for deb in "$packages"/*.deb; do
    echo "== $(basename "$deb"): $(field "$deb" Depends)"
done

has "$runtime" '/usr/lib/libVolarinHelper\.so\.[0-9]+' '/usr/lib/libVolarinHelper\.so\.[0-9.]+'
lacks "$runtime" 'vlxVolarin|/include/|\.pc$|/cmake/'
depends "$runtime" libc6 libstdc\\+\\+6

has "$development" '/usr/include/VolarinHelper/VolarinHelper\.hpp' '/usr/include/VolarinHelper/Version\.hpp' \
    '/usr/lib/libVolarinHelper\.so' '/usr/lib/cmake/VolarinHelper/VolarinHelperConfig\.cmake' \
    '/usr/lib/pkgconfig/volarinhelper\.pc' '/usr/share/doc/VolarinHelper/html/index\.html'
lacks "$development" 'vlxVolarin'
depends "$development" libvolarinhelper0

has "$tool" '/usr/bin/volarin' '/usr/share/man/man1/volarin\.1\.gz' '/usr/share/bash-completion/completions/volarin'
lacks "$tool" 'vlxVolarin'
depends "$tool" libvolarinhelper0

# The simulator only in its own package, so that a production machine need not carry it.
has "$simulator" '/usr/lib/VolarinHelper/libvlxVolarin\.so' '/usr/include/vlxsim/vlxsim\.h' \
    '/usr/lib/cmake/VolarinHelper/VolarinHelperSimulatorTargets\.cmake' '/usr/share/VolarinHelper/use_simulator\.cpp'
# VolarinHelper::Simulator comes as its source, never as a build's object file.
lacks "$simulator" '\.o$|objects-'

if [ -n "$python" ]; then
    has "$python" '/usr/lib/python3/dist-packages/volarinhelper/__init__\.py' \
        '/usr/lib/python3/dist-packages/volarinhelper/_volarinhelper.*\.so'
    depends "$python" libvolarinhelper0
fi
has "$toolkit" '/usr/lib/libVolarinHelperToolkit\.so\.[0-9.]+' '/usr/include/VolarinHelper/Toolkit\.hpp' \
    '/usr/lib/cmake/VolarinHelper/VolarinHelperToolkitTargets\.cmake' '/usr/lib/pkgconfig/volarinhelper-toolkit\.pc'
lacks "$toolkit" 'vlxVolarin'
depends "$toolkit" libvolarinhelper0

# What lintian finds is reported, not judged here: the packages are built by CPack, not by
# Debian's tools, and some findings (no changelog.Debian, no copyright file) belong to a
# distribution's own packaging.
if command -v lintian >/dev/null; then
    echo "== lintian"
    lintian --tag-display-limit 0 "$packages"/*.deb 2>&1 | sort | uniq -c | sort -rn || true
fi

# Unpacked into a temporary root: a CMake consumer, a pkg-config consumer, the tool and Python.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "$packages"/*.deb; do
    dpkg-deb -x "$deb" "$root"
done
export LD_LIBRARY_PATH="$root/usr/lib"
export VOLARINHELPER_SCANNER_LIBRARY=simulator

cmake -S "$source_dir/tests/packaging/consumer" -B "$root/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$root/consumer.log" 2>&1 &&
    cmake --build "$root/consumer" >>"$root/consumer.log" 2>&1 &&
    "$root/consumer/consumer" >>"$root/consumer.log" 2>&1 ||
    { cat "$root/consumer.log"; fail "the CMake consumer against the unpacked packages"; }

flags=$(PKG_CONFIG_LIBDIR="$root/usr/lib/pkgconfig" pkg-config --cflags --libs volarinhelper-toolkit) &&
    c++ -std=c++20 -DVOLARINHELPER_CONSUMER_TOOLKIT "$source_dir/tests/packaging/consumer/main.cpp" \
        -o "$root/pkgconfig_consumer" $flags &&
    "$root/pkgconfig_consumer" || fail "the pkg-config consumer against the unpacked packages"

"$root/usr/bin/volarin" info >/dev/null || fail "volarin info from the unpacked packages"
"$root/usr/bin/volarin" capture -o "$root/finger.png" >/dev/null && [ -s "$root/finger.png" ] ||
    fail "volarin capture from the unpacked packages"

if [ -n "$python" ]; then
    PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import volarinhelper
device = volarinhelper.Device()
device.open()
assert len(device.get_image(4)) > 0
device.dispose()
' || fail "the Python package from the unpacked packages"
fi

[ "$failures" -eq 0 ] && echo "packages: contents, dependencies and an unpacked install check out"
[ "$failures" -eq 0 ]
