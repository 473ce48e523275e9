#!/usr/bin/env bash
# Installs the Debian packages Quillet needs (only the missing ones), then configures and builds.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ qt6-base-dev qt6-base-private-dev qt6-base-dev-tools libgl-dev libglx-dev libegl-dev
          qt6-qpa-plugins fonts-dejavu-core e2fsprogs util-linux fpart hicolor-icon-theme adwaita-icon-theme
          shared-mime-info clang-format exfat-fuse exfatprogs fusefat dosfstools bindfs fuse3 libfuse3-dev libacl1-dev acl
          ntfs-3g sshfs openssh-sftp-server
          btrfs-progs gocryptfs)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build_dir=${QUILLET_BUILD_DIR:-build}
# Configured once: afterwards the build itself re-runs CMake when a build file or the set of sources changed.
# Configuring on every run would regenerate the build files for nothing.
configured() {
    local cache="$build_dir/CMakeCache.txt"
    [ -f "$build_dir/build.ninja" ] && [ -f "$cache" ] &&
        grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache" &&
        grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$cache" &&
        grep -qx 'QUILLET_WERROR:BOOL=ON' "$cache"
}
if ! configured; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON >/dev/null
fi
# QUILLET_BUILD_JOBS: how many compilers run at once (all cores by default).
cmake --build "$build_dir" -j"${QUILLET_BUILD_JOBS:-$(nproc)}"
