#!/usr/bin/env bash
# Checks the Windows ZIP that cpack made from the mingw-w64 tree: its contents, a consumer
# cross-built against the unpacked tree and run under Wine, and the tool run from it.
# Usage: check_windows_zip.sh ZIP SOURCE_DIR TOOLCHAIN_FILE   (WINEPREFIX set by the caller)
set -uo pipefail
zip=$(realpath "$1")
source_dir=$(cd "$2" && pwd)
toolchain=$(realpath "$3")

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work" || { echo "FAILED: unzip $zip"; exit 1; }
root=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
echo "== $(basename "$zip")"
(cd "$root" && find . -type f | sort | sed 's|^\./|  |')

for file in bin/VolarinHelper.dll lib/libVolarinHelper.dll.a include/VolarinHelper/VolarinHelper.hpp \
    include/VolarinHelper/Version.hpp lib/cmake/VolarinHelper/VolarinHelperConfig.cmake \
    lib/pkgconfig/volarinhelper.pc lib/VolarinHelper/vlxVolarin.dll include/vlxsim/vlxsim.h \
    bin/VolarinHelperToolkit.dll include/VolarinHelper/Toolkit.hpp lib/pkgconfig/volarinhelper-toolkit.pc \
    share/VolarinHelper/use_simulator.cpp; do
    [ -f "$root/$file" ] || fail "the ZIP lacks $file"
done
# The simulator only in its own folder, where the loader does not look for the scanner library.
[ -z "$(find "$root/bin" -iname 'vlxVolarin.dll')" ] || fail "the simulator lies in bin/, beside the library"

# A consumer cross-built against the unpacked tree alone, run under Wine beside the tree's DLLs.
consumer=$work/consumer
cmake -S "$source_dir/tests/packaging/consumer" -B "$consumer" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 &&
    cmake --build "$consumer" >>"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "the consumer does not build against the unpacked ZIP"; }
# The tree's DLLs found on the PATH where they lie, so that the library finds its simulator beside it.
if [ -f "$consumer/bin/consumer.exe" ]; then
    WINEPATH=$(winepath -w "$root/bin") VOLARINHELPER_SCANNER_LIBRARY=simulator wine "$consumer/bin/consumer.exe" ||
        fail "the consumer under Wine"
else
    fail "no consumer.exe was built"
fi

# The tool from the unpacked tree as it lies: without a choice no scanner library answers, with
# --simulator the simulator does, and captures.
if [ -f "$root/bin/volarin.exe" ]; then
    status=0
    wine "$root/bin/volarin.exe" info >/dev/null 2>&1 || status=$?
    [ "$status" -eq 4 ] || fail "volarin.exe info without a scanner library exits $status, not 4"
    wine "$root/bin/volarin.exe" --simulator info >"$work/info.txt" || fail "volarin.exe --simulator info"
    grep -q '^  simulated: yes' "$work/info.txt" || fail "volarin.exe --simulator info does not say it is the simulator"
    wine "$root/bin/volarin.exe" serve --help 2>/dev/null | grep -q -- '--bind' || fail "volarin.exe has no serve"
    wine "$root/bin/volarin.exe" --simulator capture -o "$(winepath -w "$work/finger.png")" >/dev/null &&
        [ -s "$work/finger.png" ] || fail "volarin.exe --simulator capture"
else
    fail "no bin/volarin.exe in the ZIP"
fi

[ "$failures" -eq 0 ] && echo "windows zip: contents, a consumer and the tool check out under Wine"
[ "$failures" -eq 0 ]
