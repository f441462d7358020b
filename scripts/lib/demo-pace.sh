# shellcheck shell=bash disable=SC2034 # sets pace, preset and pace_note for the script that sources it
# The virtual module's pace in the two demos (scripts/demo.sh, scripts/window-demo.sh),
# from their options. Sourced; sets `pace` (empty: instant) and `preset` from "$@":
#   [--realistic | --pace TIMING] [PRESET]
# --realistic keeps a real module's time, sped up so that the demo's update lasts about
# half a minute; --pace passes TIMING to --module-timing as it is (instant, realistic,
# realistic:N).

# What a real module takes for the update of PRESET's demo image, in seconds: the
# modelled time (module_time in --log-json) of the demo's update at realistic:1000,
# times 1000 (docs/module-timing.md has where each preset's time comes from). Should the
# model change, only the demo's length does.
real_module_seconds() {
  case $1 in
    qzt242 | plain-blocks | regular-listed) echo 193 ;;
    qzt242-kp3800) echo 288 ;;
    qzt205) echo 46 ;;
    regular-ping) echo 45 ;;
    km52) echo 92 ;;
    s29gl) echo 17250 ;; # 64 MiB
    full-size) echo 25890 ;; # 192 MiB
    *) return 1 ;;
  esac
}

# "3 min 13 s" for 193.
as_minutes() {
  local s=$1
  if [ "$s" -ge 3600 ]; then
    echo "$((s / 3600)) h $((s % 3600 / 60)) min"
  elif [ "$s" -ge 60 ]; then
    echo "$((s / 60)) min $((s % 60)) s"
  else
    echo "$s s"
  fi
}

pace="" preset="" pace_note=""
demo_usage() { echo "usage: $0 [--realistic | --pace TIMING] [PRESET]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --realistic) pace=realistic ;;
    --pace) [ $# -ge 2 ] || demo_usage; pace=$2; shift ;;
    --help | -h) demo_usage ;;
    -*) echo "$0: unknown option $1" >&2; demo_usage ;;
    *) [ -z "$preset" ] || demo_usage; preset=$1 ;;
  esac
  shift
done
preset=${preset:-qzt242}
if [ "$pace" = realistic ] && real=$(real_module_seconds "$preset"); then
  # N times faster so that the update takes about 30 s (never slower than the real
  # module): one decimal below 10, a whole number above.
  pace=realistic:$(awk -v s="$real" 'BEGIN { n = s / 30; if (n < 1) n = 1; printf (n < 10 ? "%.1f" : "%d"), n }')
  pace_note="a real module takes about $(as_minutes "$real") for this update; the virtual one here ${pace#realistic:} times faster"
fi
