# The editions by number and code, for the build and run scripts (sourced).
#   edition_code NUMBER|CODE    prints the edition's code (numbers 0..6, codes in any case); fails for others
#   edition_build_dir CODE      the build folder of an edition: build for BRIXO, else build-<code in lower case>
VELKOR_EDITION_CODES=(MIRVO KEVRO TELBANE DALT Pelto BRIXO QUENTOR)

edition_code() {
  local wanted="$1" code i
  if [[ "$wanted" =~ ^[0-9]+$ ]]; then
    i=$((10#$wanted))
    [ "$i" -lt "${#VELKOR_EDITION_CODES[@]}" ] || return 1
    echo "${VELKOR_EDITION_CODES[$i]}"
    return 0
  fi
  for code in "${VELKOR_EDITION_CODES[@]}"; do
    if [ "${code,,}" = "${wanted,,}" ]; then
      echo "$code"
      return 0
    fi
  done
  return 1
}

edition_build_dir() {
  if [ "$1" = "BRIXO" ]; then echo build; else echo "build-${1,,}"; fi
}
