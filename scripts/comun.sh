# Shared by scripts/run, scripts/test, scripts/bench and scripts/fuzz.
# Installs only what is missing, so a machine that has everything starts at once.
raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# paquetes.d/<name> lists the Debian packages of one concern, one per line.
leer_paquetes() {
  local f
  for f in "$@"; do
    sed -e 's/#.*//' "$raiz/scripts/paquetes.d/$f"
  done | tr -s ' \t\n' '\n' | grep -v '^$' | sort -u
}

instalar_paquetes() {
  local falta=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      falta+=("$p")
    fi
  done
  [ ${#falta[@]} -eq 0 ] && return 0
  echo "Instalando: ${falta[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${falta[@]}"
}
