# Shared by scripts/run and scripts/test: install what is missing, then build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${DORNAVELT_BUILD_DIR:-$ROOT/build}"

install_missing_packages() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/debian-packages.txt"
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        echo "Node.js and npm are needed to build the interface" >&2
        return 1
    fi
}

install_ui_packages() {
    [[ -f "$ROOT/ui/package.json" ]] || return 0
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
    cmake -S "$ROOT" -B "$dir" -G Ninja "${options[@]}" >/dev/null
    cmake --build "$dir" --parallel "${targets[@]}"
}
