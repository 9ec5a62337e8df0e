# Sourced by tools/run.sh and tests/run.sh: installs the Debian packages the
# build and the tests need when they are missing and this runs as root.
packages=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev freeglut3-dev libglu1-mesa-dev
          libgl1-mesa-dev libgl1-mesa-dri libpng-dev nlohmann-json3-dev xvfb xdotool x11-utils
          libegl-dev libosmesa6-dev libtinygltf-dev libstb-dev libgif-dev assimp-utils libassimp-dev f3d
          pandoc lintian bash-completion hyperfine man-db groff-base
          nettle-dev chromium parallel)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        echo "installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "missing Debian packages (run as root to install them): ${missing[*]}" >&2
        exit 1
    fi
fi
