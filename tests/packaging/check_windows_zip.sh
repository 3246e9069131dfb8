#!/usr/bin/env bash
# Checks a Windows ZIP that cpack made from a mingw-w64 tree: its contents; an application laid out
# as one ships (CMake's volarinhelper_copy_runtime) run under Wine on the simulator, on a stand-in
# maker's DLL beside it, and with a DLL of the other bitness there; the pkg-config line of the
# ZIP's README; and the tool run from the unpacked tree.
# Usage: check_windows_zip.sh ZIP SOURCE_DIR TOOLCHAIN_FILE STAND_IN_DLL OTHER_BITNESS_DLL
#        (WINEPREFIX set by the caller)
set -uo pipefail
zip=$(realpath "$1")
source_dir=$(cd "$2" && pwd)
toolchain=$(realpath "$3")
stand_in=$(realpath "$4")
other_bitness=$(realpath "$5")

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

case "$zip" in
*-i686.zip)
    triple=i686-w64-mingw32
    runtime_dlls=(libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    ;;
*)
    triple=x86_64-w64-mingw32
    runtime_dlls=()
    ;;
esac

for file in README.md LICENSE CHANGELOG.md bin/VolarinHelper.dll lib/libVolarinHelper.dll.a \
    include/VolarinHelper/VolarinHelper.hpp include/VolarinHelper/Version.hpp \
    lib/cmake/VolarinHelper/VolarinHelperConfig.cmake lib/pkgconfig/volarinhelper.pc \
    bin/VolarinHelper/vlxVolarin.dll include/vlxsim/vlxsim.h bin/VolarinHelperToolkit.dll \
    include/VolarinHelper/Toolkit.hpp lib/pkgconfig/volarinhelper-toolkit.pc lib/libvlxVolarin.dll.a \
    share/VolarinHelper/use_simulator.cpp "${runtime_dlls[@]/#/bin/}"; do
    [ -f "$root/$file" ] || fail "the ZIP lacks $file"
done
# The simulator only in its own folder, where the loader does not look for the scanner library.
[ -z "$(find "$root/bin" -maxdepth 1 -iname 'vlxVolarin.dll')" ] || fail "the simulator lies in bin/, beside the library"
for stray in "$root"/share/bash-completion "$root"/lib/objects-*; do
    [ ! -e "$stray" ] || fail "the ZIP carries ${stray#"$root"/}"
done

# Each module carries a version resource with the project's version, the one in the ZIP's name.
version=$(basename "$zip")
version=${version#volarinhelper-}
version=${version%%-windows-*}
for module in bin/VolarinHelper.dll bin/VolarinHelperToolkit.dll bin/volarin.exe bin/VolarinHelper/vlxVolarin.dll; do
    [ -f "$root/$module" ] || continue
    resource_version=$(strings -el "$root/$module" | grep -A1 -x ProductVersion | tail -n 1)
    [ "$resource_version" = "$version" ] || fail "$module has product version \"$resource_version\", not $version"
done

# Runs a program of the shipped layout from its own folder, with nothing on WINEPATH.
run_shipped() {
    local folder=$1
    shift
    (cd "$folder" && env -u WINEPATH "$@")
}

# An application cross-built against the unpacked tree alone, its runtime laid out beside it by
# the package's copy step.
consumer=$work/consumer
cmake -S "$source_dir/tests/packaging/consumer" -B "$consumer" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 &&
    cmake --build "$consumer" >>"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "the consumer does not build against the unpacked ZIP"; }
app=$consumer/bin
if [ -f "$app/consumer.exe" ]; then
    [ -f "$app/VolarinHelper/vlxVolarin.dll" ] && [ ! -e "$app/vlxVolarin.dll" ] ||
        fail "volarinhelper_copy_runtime did not put the simulator into VolarinHelper/ beside the DLLs"
    run_shipped "$app" VOLARINHELPER_SCANNER_LIBRARY=simulator wine ./consumer.exe || fail "the shipped consumer on the simulator"
    run_shipped "$app" VOLARINHELPER_SCANNER_LIBRARY=simulator wine ./consumer.exe loaded | grep -q '^simulator ' ||
        fail "the shipped consumer does not name the simulator as its scanner library"
    # A maker's DLL beside the application answers when nothing else is chosen.
    cp "$stand_in" "$app/vlxVolarin.dll"
    run_shipped "$app" wine ./consumer.exe loaded | grep -q '^maker .*vlxVolarin.dll' ||
        fail "the stand-in maker's DLL beside the consumer does not answer"
    # One of the other bitness is named, and said to be one.
    cp "$other_bitness" "$app/vlxVolarin.dll"
    message=$(run_shipped "$app" wine ./consumer.exe loaded 2>&1)
    case "$message" in
    *"vlxVolarin.dll is a "*" DLL, and this program is "*) ;;
    *) fail "a DLL of the other bitness gives: $message" ;;
    esac
    rm -f "$app/vlxVolarin.dll"
else
    fail "no consumer.exe was built"
fi

# The pkg-config line of the ZIP's README, with the same program.
pkgconfig=$work/pkgconfig
mkdir -p "$pkgconfig"
if [ "$triple" = x86_64-w64-mingw32 ]; then
    runtime_flags=(-static)
else
    runtime_flags=()
    for dll in "${runtime_dlls[@]}"; do cp "$root/bin/$dll" "$pkgconfig/"; done
fi
grep -qF -- "$triple-g++-posix -std=c++20 app.cpp \$(pkg-config --cflags --libs volarinhelper) ${runtime_flags[*]}${runtime_flags[*]:+ }-o app.exe" "$root/README.md" ||
    fail "the ZIP's README has no pkg-config line for $triple"
flags=$(PKG_CONFIG_LIBDIR="$root/lib/pkgconfig" pkg-config --cflags --libs volarinhelper) &&
    # shellcheck disable=SC2086
    "$triple-g++-posix" -std=c++20 "$source_dir/tests/packaging/consumer/main.cpp" $flags "${runtime_flags[@]}" \
        -o "$pkgconfig/app.exe" 2>"$work/pkgconfig.log" || { cat "$work/pkgconfig.log"; fail "the README's pkg-config line"; }
if [ -f "$pkgconfig/app.exe" ]; then
    cp "$root/bin/VolarinHelper.dll" "$pkgconfig/"
    mkdir -p "$pkgconfig/VolarinHelper"
    cp "$root/bin/VolarinHelper/vlxVolarin.dll" "$pkgconfig/VolarinHelper/"
    run_shipped "$pkgconfig" VOLARINHELPER_SCANNER_LIBRARY=simulator wine ./app.exe || fail "the pkg-config build does not run"
fi

# The tool from the unpacked tree as it lies: without a choice no scanner library answers, with
# --simulator the simulator does, and captures.
if [ -f "$root/bin/volarin.exe" ]; then
    status=0
    run_shipped "$root/bin" wine ./volarin.exe info >/dev/null 2>&1 || status=$?
    [ "$status" -eq 4 ] || fail "volarin.exe info without a scanner library exits $status, not 4"
    run_shipped "$root/bin" wine ./volarin.exe --simulator info >"$work/info.txt" || fail "volarin.exe --simulator info"
    grep -q '^  simulated: yes' "$work/info.txt" || fail "volarin.exe --simulator info does not say it is the simulator"
    run_shipped "$root/bin" wine ./volarin.exe --simulator capture -o "$(winepath -w "$work/finger.png")" >/dev/null &&
        [ -s "$work/finger.png" ] || fail "volarin.exe --simulator capture"
else
    fail "no bin/volarin.exe in the ZIP"
fi

[ "$failures" -eq 0 ] && echo "windows zip: contents, a shipped application, pkg-config and the tool check out under Wine"
[ "$failures" -eq 0 ]
