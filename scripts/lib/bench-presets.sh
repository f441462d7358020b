# shellcheck shell=bash
# What the bench scripts (bench/time_left.sh, bench/update_pace.sh) do alike with their
# list of presets. Sourced.

# keep_presets NAMES: keeps only the lines of the array `presets` ("PRESET ...", one a
# preset) whose preset is one of NAMES (separated by spaces), for the scripts' *_PRESETS
# variables; false, with the array left as it was, when NAMES names none of them.
keep_presets() {
  local chosen=() line
  for line in "${presets[@]}"; do
    [[ " $1 " != *" ${line%% *} "* ]] || chosen+=("$line")
  done
  [ ${#chosen[@]} -gt 0 ] || return 1
  presets=("${chosen[@]}")
}
