# Sourced with the list to install: `source tools/packages.sh build` (by
# tools/run.sh) or `source tools/packages.sh test` (by tests/run.sh, which
# needs both lists). Installs the Debian packages that are missing when this
# runs as root, and otherwise says which are missing and ends the caller.

# Building the viewer and the tools, and running them as tools/run.sh does.
build_packages=(
    cmake make g++
    # The viewer: OpenGL 1.1, GLU, GLUT, Mesa's software renderer; PNG
    # screenshots.
    freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri libpng-dev
    # talvo_render, which draws the start picture where there is no display.
    libegl-dev libgif-dev
    # The exporter, the inspector and the importer.
    nlohmann-json3-dev libtinygltf-dev libstb-dev
    # The gallery's manifest: SHA-256 of the characters' files.
    nettle-dev
    # tools/run.sh: xdpyinfo tells whether the display answers; a private
    # Xvfb and xdotool take the screenshot where talvo_render is not built.
    x11-utils xvfb xdotool
)

# What the tests add: every consumer a test hands an output to, and what
# the fuzzing and the benchmarks build with.
test_packages=(
    libgtest-dev
    # Fuzzing (fuzz/run.sh): clang with libFuzzer.
    clang libclang-rt-14-dev
    # The benchmarks: Google Benchmark and whole-process timings.
    libbenchmark-dev hyperfine
    # The exports read by their users' programs: assimp (the library and its
    # command), f3d, Blender; gltfpack and the compression libraries the
    # importer's tests read back; assimp's own sample models.
    libassimp-dev assimp-utils f3d blender gltfpack libmeshoptimizer-dev libdraco-dev assimp-testmodels
    # The manual pages built (pandoc) and shown by man; the shell completion
    # run by the three shells it is made for.
    pandoc man-db groff-base bash-completion zsh fish
    # The Debian package's check.
    lintian
    # Thumbnails through the desktop's thumbnail daemon and its library, the
    # MIME database's tools (update-mime-database, gio) that type the files.
    tumbler dbus-x11 gir1.2-gnomedesktop-3.0 python3-gi shared-mime-info libglib2.0-bin
    # The desktop entry's and the AppStream record's checkers; file tells
    # the icons' sizes.
    desktop-file-utils appstream file
    # Web pages in a real browser; the scripts' numbers.
    chromium python3-numpy
    # The viewer's page: the scene compiled to WebAssembly.
    emscripten
    # Runs side by side in the test scripts; the gallery's shards on a
    # one-machine Slurm cluster (the controller, the node's daemon, the
    # commands and munge, its authentication).
    parallel slurmctld slurmd slurm-client munge
)

case "${1:-}" in
    build) packages=("${build_packages[@]}") ;;
    test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "tools/packages.sh: say which list to install: build or test" >&2
        exit 1
        ;;
esac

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
