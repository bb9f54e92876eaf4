# Shared by scripts/run and scripts/test: install what is missing, then build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${DORNAVELT_BUILD_DIR:-$ROOT/build}"

# The Node.js the interface builds with when the machine's is older than ui/package.json's engines allow: the npm
# registry's build of it for this architecture, unpacked into the build tree. It satisfies the lock file too (Vite 8
# needs 20.19 or later).
UI_NODE_VERSION=20.20.2
UI_NODE_DIR="$BUILD_DIR/node"

# install_missing_packages [--without-node]: the packages of debian-packages.txt, and Debian's Node.js and npm when
# there is none (the fuzz targets build no interface and pass --without-node).
install_missing_packages() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/debian-packages.txt"
    if [[ "${1:-}" != --without-node ]]; then
        command -v node >/dev/null || missing+=(nodejs)
        command -v npm >/dev/null || missing+=(npm)
    fi
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# ui_node_minimum: the least Node.js version that ui/package.json's engines.node (a ">=VERSION" range) allows.
ui_node_minimum() {
    local range
    range="$(node -p 'require(process.argv[1]).engines.node' "$ROOT/ui/package.json")"
    if [[ ! "$range" =~ ^\>=[[:space:]]*v?([0-9]+(\.[0-9]+){0,2})$ ]]; then
        echo "ui/package.json: engines.node \"$range\" is not of the form \">=VERSION\"" >&2
        return 1
    fi
    echo "${BASH_REMATCH[1]}"
}

# node_at_least NODE VERSION
node_at_least() {
    local version
    version="$("$1" --version)"
    version="${version#v}"
    [[ "$(printf '%s\n' "$2" "$version" | sort -V | head -n 1)" == "$2" ]]
}

# use_ui_node: the node on PATH if the interface allows it, otherwise the pinned one, installed into the build tree
# with the machine's npm unless it is there already, and put first on PATH. The machine's Node.js stays as it is.
# UI_NODE_OPTION then tells CMake which node its interface steps run on.
UI_NODE_OPTION=()
use_ui_node() {
    local found minimum
    found="$(command -v node)" && command -v npm >/dev/null || {
        echo "Node.js and npm are needed to build the interface" >&2
        return 1
    }
    minimum="$(ui_node_minimum)"
    if node_at_least "$found" "$minimum"; then
        UI_NODE_OPTION=(-DDORNAVELT_NODE_DIR=)
        return 0
    fi
    if [[ "$("$UI_NODE_DIR/bin/node" --version 2>/dev/null)" != "v$UI_NODE_VERSION" ]]; then
        local arch
        case "$(dpkg --print-architecture)" in
            amd64) arch=x64 ;;
            arm64) arch=arm64 ;;
            *) echo "Node.js $("$found" --version) is older than the interface needs ($minimum)," \
                    "and there is no Node.js package for $(dpkg --print-architecture)" >&2
               return 1 ;;
        esac
        echo "Node.js $("$found" --version) is older than the interface needs ($minimum):" \
             "installing Node.js $UI_NODE_VERSION into $UI_NODE_DIR"
        local unpack="$UI_NODE_DIR.partial"
        rm -rf "$unpack" "$UI_NODE_DIR"
        mkdir -p "$unpack"
        # Through npm's cache, so a fresh build tree unpacks the package downloaded before.
        (cd "$unpack" && npm pack --silent "node-linux-$arch@$UI_NODE_VERSION" >/dev/null)
        tar -xzf "$unpack"/node-linux-*.tgz -C "$unpack" --strip-components=1 package/bin/node
        rm "$unpack"/node-linux-*.tgz
        mv "$unpack" "$UI_NODE_DIR"
    fi
    if ! node_at_least "$UI_NODE_DIR/bin/node" "$minimum"; then
        echo "The pinned Node.js $UI_NODE_VERSION is older than ui/package.json's engines allow ($minimum)" >&2
        return 1
    fi
    export PATH="$UI_NODE_DIR/bin:$PATH"
    UI_NODE_OPTION=(-DDORNAVELT_NODE_DIR="$UI_NODE_DIR/bin")
}

install_ui_packages() {
    [[ -f "$ROOT/ui/package.json" ]] || return 0
    use_ui_node
    local stamp="$ROOT/ui/node_modules/.package-lock.json"
    if [[ ! -f "$stamp" || "$ROOT/ui/package-lock.json" -nt "$stamp" ]]; then
        (cd "$ROOT/ui" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

# configure_and_build DIR [cmake options...] [--target NAME...]: everything, or only the targets named.
configure_and_build() {
    local dir="$1"
    shift
    local options=() targets=()
    while (($#)); do
        if [[ "$1" == --target ]]; then
            targets=("$@")
            break
        fi
        options+=("$1")
        shift
    done
    cmake -S "$ROOT" -B "$dir" -G Ninja "${UI_NODE_OPTION[@]}" "${options[@]}" >/dev/null
    # As many jobs as this process may use cores (nproc honours taskset; the build tool's own count may not).
    cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}
