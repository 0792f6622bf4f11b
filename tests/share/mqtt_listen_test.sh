#!/usr/bin/env bash
# Listeners sharing their slots through a real MQTT broker on loopback,
# and one --gather writing them into one log: every row of each
# listener's own --log there once, with its call sign and locator after
# it. The broker stopped for 30 s of audio and started again: the slots
# wait, nothing is lost, nothing doubled, and the going and the coming
# back are said once each. A broker refusing the login ends --listen at
# the start.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
use_audio_generator
in_scratch_list
# shellcheck source=broker_lib.sh
source "$source_dir/tests/share/broker_lib.sh"

start=2026-12-25T14:02:59.530Z

# gathered_rows LISTENER LOCATOR LOG: the rows of a listener's own log as
# the gathered log holds them.
gathered_rows() {
  tail -n +2 "$3" | tr -d '\r' | sed "s|\$|,$1,$2|"
}
# same_rows EXPECTED GATHERED WHAT: the gathered rows are the expected,
# each once.
same_rows() {
  local expected gathered
  expected=$(sort <<<"$1")
  gathered=$(tail -n +2 "$2" | tr -d '\r' | sort)
  [[ -n $expected ]] || fail "$3: the listeners logged nothing"
  [[ $gathered == "$expected" ]] || fail "$3: the gathered log is not each listener's rows once:
$(diff <(echo "$expected") <(echo "$gathered"))"
}

# --- Two listeners, one gatherer ------------------------------------------
start_broker plain
url="mqtt://127.0.0.1:$broker_port"
start_gather merged "$url"
"$generator" --seed 26 --start "$start" --seconds 65 --band 1 --snr 10 --out "$work/one.wav" || fail "no audio"
"$generator" --seed 27 --start "$start" --seconds 65 --band 1 --snr -12 --out "$work/two.wav" || fail "no audio"
# The same band at the same times: two listeners' slots of one key but
# for the listener.
velmaris --listen "$work/one.wav" --band 1 --start "$start" --log "$work/one.csv" \
  --mqtt "$url" --callsign N0CALL --locator FN30as >/dev/null 2>"$work/one.err" ||
  fail "the first listener failed: $(cat "$work/one.err")"
velmaris --listen "$work/two.wav" --band 1 --start "$start" --log "$work/two.csv" \
  --mqtt "$url" --callsign VE3/N0CALL --locator JO62 >/dev/null 2>"$work/two.err" ||
  fail "the second listener failed: $(cat "$work/two.err")"
[[ ! -s $work/one.err && ! -s $work/two.err ]] || fail "a listener said something: $(cat "$work/one.err" "$work/two.err")"
expected="$(gathered_rows N0CALL FN30as "$work/one.csv")
$(gathered_rows VE3/N0CALL JO62 "$work/two.csv")"
rows_of_both() { (($(wc -l <"$work/merged.csv") >= 13)); }
eventually 5 rows_of_both || fail "the gathered log did not fill: $(cat "$work/two.err")"
stop_gather
same_rows "$expected" "$work/merged.csv" "two listeners"
header=$(head -n 1 "$work/one.csv" | tr -d '\r')
[[ $(head -n 1 "$work/merged.csv" | tr -d '\r') == "$header,listener,locator" ]] ||
  fail "the gathered header is not the log's with listener,locator after it: $(head -n 1 "$work/merged.csv")"
# The listener's status, retained: offline after a clean end.
status=$(mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t velmaris/v1/N0CALL/status -C 1 -W 2 2>/dev/null)
[[ $status == offline ]] || fail "the status after a clean end is \"$status\", not offline"

# The same gatherer started again on its log writes nothing twice, though
# the listener sends its slots again.
start_gather merged "$url"
velmaris --listen "$work/one.wav" --band 1 --start "$start" --mqtt "$url" --callsign N0CALL --locator FN30as \
  >/dev/null 2>&1 || fail "the first listener failed again"
sleep 0.5
stop_gather
same_rows "$expected" "$work/merged.csv" "a gatherer started again"
stop_broker

# --- The broker away for 30 s of audio --------------------------------------
# The broker keeps the gatherer's session across its restart, as a club's
# would (persistence), so that what comes while it is away is the
# listener's to keep, not the gatherer's.
broker_port=
mkdir -p "$work/store"
store=("persistence true" "persistence_location $work/store/")
start_broker away "${store[@]}"
url="mqtt://127.0.0.1:$broker_port"
start_gather away "$url"
"$generator" --seed 28 --start "$start" --seconds 75 --band 2 --snr 5 --format raw --out "$work/away.raw" ||
  fail "no audio"
bytes_per_second=16000
mkfifo "$work/audio"
velmaris --listen - --band 2 --start "$start" --log "$work/heard.csv" --mqtt "$url" --callsign N0CALL \
  --locator FN30as <"$work/audio" >/dev/null 2>"$work/heard.err" &
listener=$!
pids+=("$listener")
exec 3>"$work/audio"
# rows_reach FILE N: FILE has N lines.
rows_reach() { (($(wc -l <"$1") >= $2)); }
# 25 s: the slots of 14:03:00 and 14:03:10 are whole.
head -c $((25 * bytes_per_second)) "$work/away.raw" >&3
eventually 5 rows_reach "$work/heard.csv" 3 || fail "the first slots were not logged"
eventually 5 rows_reach "$work/away.csv" 3 || fail "the first slots were not gathered"
stop_broker
# 30 s more while it is away: three slots more, each in the listener's log.
tail -c +$((25 * bytes_per_second + 1)) "$work/away.raw" | head -c $((30 * bytes_per_second)) >&3
eventually 5 rows_reach "$work/heard.csv" 6 || fail "the listening waited for the broker: $(cat "$work/heard.err")"
eventually 5 grep -q "the slots are kept" "$work/heard.err" || fail "the broker's going was not said: $(cat "$work/heard.err")"
# Not holding the audio's pipe open, which would keep its end from the
# listener.
start_broker away "${store[@]}" 3>&-
eventually 10 grep -q "connected again" "$work/heard.err" || fail "the listener did not come back: $(cat "$work/heard.err")"
# The rest, and the end of the input.
tail -c +$((55 * bytes_per_second + 1)) "$work/away.raw" >&3
exec 3>&-
wait "$listener"
status=$?
[[ $status == 0 ]] || fail "the listener ended with $status: $(cat "$work/heard.err")"
rows=$(wc -l <"$work/heard.csv")
((rows == 8)) || fail "75 s from 14:02:59.5 are 7 whole slots, the listener logged $((rows - 1))"
eventually 10 rows_reach "$work/away.csv" "$rows" || fail "the gatherer did not get every slot: $(cat "$work/away.err")"
sleep 0.3
stop_gather
same_rows "$(gathered_rows N0CALL FN30as "$work/heard.csv")" "$work/away.csv" "the broker away"
(($(grep -c "the slots are kept" "$work/heard.err") == 1)) || fail "the going is said other than once: $(cat "$work/heard.err")"
(($(grep -c "connected again" "$work/heard.err") == 1)) || fail "the coming back is said other than once: $(cat "$work/heard.err")"
stop_broker

# --- SIGTERM with the broker away ------------------------------------------
# The slots it could not send are said, and the signal ends the run: the
# listener waits for the broker a moment, not for ever.
broker_port=
start_broker brief
url="mqtt://127.0.0.1:$broker_port"
mkfifo "$work/brief"
# Not through the function velmaris, whose subshell the signal would reach.
"${launch[@]}" "$bin" --listen - --band 2 --start "$start" --mqtt "$url" --callsign N0CALL --locator FN30as \
  <"$work/brief" >"$work/brief.out" 2>"$work/brief.err" &
listener=$!
pids+=("$listener")
exec 3>"$work/brief"
eventually 5 grep -q "New client connected" "$work/brief.broker.log" || fail "the listener did not connect"
stop_broker
head -c $((45 * bytes_per_second)) "$work/away.raw" >&3
eventually 5 rows_reach "$work/brief.out" 3 || fail "no slots heard with the broker away: $(cat "$work/brief.err")"
kill -TERM "$listener"
wait "$listener"
status=$?
exec 3>&-
[[ $status == 143 ]] || fail "SIGTERM with the broker away ended the listener with $status, not by the signal"
grep -q "slots were not sent: the broker is away" "$work/brief.err" ||
  fail "the slots left unsent are not said: $(cat "$work/brief.err")"

# --- A login refused ends the start ------------------------------------------
broker_port=
touch "$work/passwords"
chmod 600 "$work/passwords"
mosquitto_passwd -b "$work/passwords" n0call right-one 2>/dev/null || fail "mosquitto_passwd failed"
start_broker login "password_file $work/passwords" "allow_anonymous false"
printf 'n0call:wrong-one\n' >"$work/wrong.auth"
chmod 600 "$work/wrong.auth"
velmaris --listen "$work/one.wav" --band 1 --start "$start" --log "$work/refused.csv" --mqtt "mqtt://127.0.0.1:$broker_port" \
  --mqtt-auth "$work/wrong.auth" --callsign N0CALL --locator FN30as >"$work/refused.out" 2>"$work/refused.err"
status=$?
[[ $status == 69 ]] || fail "a login refused ended --listen with $status, not 69"
[[ $(wc -l <"$work/refused.err") == 1 ]] && grep -q "mqtt://127.0.0.1:$broker_port: refused" "$work/refused.err" ||
  fail "a login refused is not one line naming the broker: $(cat "$work/refused.err")"
[[ ! -s $work/refused.out ]] || fail "--listen heard slots though the broker refused it"
stop_broker

finish_checks "listeners' slots are gathered once each, also across the broker's absence"
