# Test rigs started by scripts/test and stopped when it ends. Each rig is a
# function pair in scripts/rigs.d/<name>.sh: iniciar_<name> / parar_<name>.
rigs_activos=()
iniciar_rigs() {
  local f n
  for f in "$raiz"/scripts/rigs.d/*.sh; do
    [ -e "$f" ] || continue
    source "$f"
    n=$(basename "$f" .sh)
    "iniciar_$n"
    rigs_activos+=("$n")
  done
}
parar_rigs() {
  local n
  for n in "${rigs_activos[@]}"; do "parar_$n" || true; done
}
