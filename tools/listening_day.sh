#!/usr/bin/env bash
# Writes a generated day of listening as a --listen log to standard output:
# 24 hours from START (default 2026-12-24T12:00:00Z, a cycle's start),
# stepping the five bands a cycle each, from a listener near Berlin. The
# bands open and close with the daylight at each path's middle; a fixed
# seed makes the same day every time, on any machine (the generator is
# its own, not awk's rand()). A far beacon whose long way round lies in
# more daylight than its short way comes the long way, later by the time
# light takes for the difference, and its path says so. The README's chart
# and map are drawn from it, and their tests read it.
set -euo pipefail
start=${1:-2026-12-24T12:00:00Z}
epoch=$(date -u -d "$start" +%s)

awk -v epoch="$epoch" '
function rnd() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }
function gauss() { return (rnd() + rnd() + rnd() + rnd() - 2) * 1.7 }
function rad(d) { return d * 3.14159265358979 / 180 }
function km(la1, lo1, la2, lo2,   a) {
  a = sin(rad(la2 - la1) / 2) ^ 2 + cos(rad(la1)) * cos(rad(la2)) * sin(rad(lo2 - lo1) / 2) ^ 2
  return 2 * 6371 * atan2(sqrt(a), sqrt(1 - a))
}
function stamp(t) { return strftime("%Y-%m-%dT%H:%M:%SZ", t, 1) }
BEGIN {
  seed = 20261224
  split("4U1UN VE8AT W6WX KH6RS ZL6B VK6RBP JA2IGY RR9O VR2B 4S7B ZS6DN 5Z4B 4X6TU OH2B CS3B LU4AA OA4B YV5B", call, " ")
  split("40.8 68.4 37.2 20.8 -41.1 -32.0 35.4 55.0 22.3 6.9 -25.9 -1.2 32.0 60.2 32.8 -34.6 -12.1 10.1", lat, " ")
  split("-74.0 -133.7 -121.9 -156.4 175.6 116.0 136.9 82.9 114.1 79.9 28.3 36.9 34.8 24.1 -17.0 -58.4 -76.9 -66.8", lon, " ")
  split("14.100 18.110 21.150 24.930 28.200", band, " ")
  split("-0.7 -0.35 -0.05 0.2 0.4", opens, " ")
  mylat = 52.5; mylon = 13.4
  print "utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms,path"
  round = 2 * 3.14159265358979 * 6371
  for (cycle = 0; cycle < 480; cycle++) {
    t0 = epoch + cycle * 180
    b = cycle % 5 + 1
    hour = (t0 % 86400) / 3600
    if (hour >= 2 && hour < 2.5) continue  # the program was not running
    for (slot = 0; slot < 18; slot++) {
      n = (slot - (b - 1) + 18) % 18 + 1
      listed = (call[n] == "VR2B" || call[n] == "YV5B") ? "off" : "on"
      t = t0 + slot * 10
      line = stamp(t) "," band[b] "," call[n] "," listed ","
      if (rnd() < 0.01) { print line ",,,,,,,,"; continue }  # an overrun: not measured
      d = km(mylat, mylon, lat[n], lon[n])
      local = hour + (mylon + lon[n]) / 2 / 15
      light = cos((local - 13) / 12 * 3.14159265358979)
      noise = 5 * gauss()
      snr = -2 - d / 2000 + 22 * (light - opens[b]) + noise
      # The long way: its middle is the antipode of the short one, twelve hours on.
      # It loses more on the way, and only a far beacon comes by it at all.
      long = -6 - (round - d) / 1500 + 22 * (-light - opens[b]) + noise
      way = "short"
      if (long > snr && d > 9000) { snr = long; way = "long"; d = round - d }
      if (round - 2 * d < 2900 && round - 2 * d > -2900) way = "undecided"
      if (snr > 28) snr = 28 + (snr - 28) / 4
      if (listed == "off" || snr < -19 + 2 * gauss()) { print line "no,0,,,,,,,"; continue }
      dashes = 0; s = ""
      for (k = 0; k < 4; k++) {
        if (snr - 10 * k < -20) break
        dashes++
      }
      for (k = 0; k < 4; k++) s = s "," (k < dashes ? sprintf("%.1f", snr - 10 * k) : "")
      printf "%syes,%d%s,%d,%d,%s\n", line, dashes, s, 690 + int(rnd() * 30), int(d * 1.035 / 299.79 + 2 + gauss()), way
    }
  }
}'
