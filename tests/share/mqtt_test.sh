#!/usr/bin/env bash
# Sharing slots through a real MQTT broker: Mosquitto on loopback, on a
# port of its own with a configuration of its own, started and stopped
# here. --gather writes each slot of each listener once and drops what is
# no slot; a login the broker refuses, a login file others may read, a
# URL of no broker and a certificate that fails each end the start with
# their status and one line; TLS with a CA made here.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
in_scratch_list

# shellcheck source=broker_lib.sh
source "$source_dir/tests/share/broker_lib.sh"

gathered_header='utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms,path,listener,locator'
heard_topic=velmaris/v1/N0CALL.P/14.100/4U1UN
heard='{"utc":"2026-12-25T14:03:10Z","band":"14.100","beacon":"4U1UN","listed":true,"heard":true,"dashes":3,"snr_db":[12.3,2.5,-7.4,null],"pitch_hz":702,"delay_ms":38,"path":"short","listener":"N0CALL/P","locator":"FN30as","software":"velmaris 1.11"}'
heard_row='2026-12-25T14:03:10Z,14.100,4U1UN,on,yes,3,12.3,2.5,-7.4,,702,38,short,N0CALL/P,FN30as'

# --- A hostile publisher -----------------------------------------------------
start_broker plain
start_gather hostile "mqtt://127.0.0.1:$broker_port"
publish() { mosquitto_pub -h 127.0.0.1 -p "$broker_port" -q 1 "$@"; }
publish -t "$heard_topic" -m "$heard"
publish -t "$heard_topic" -m "$heard" # QoS 1 may bring it twice
publish -t velmaris/v1/N0CALL/14.100/4U1UN -m 'not json at all'
publish -t 'velmaris/v1/N0,CALL/14.100/4U1UN' -m "${heard//N0CALL\/P/N0,CALL}"
publish -t velmaris/v1/N0CALL.P/14.100/4U1UN -m "${heard//\"FN30as\"/\"FN30\\u001b[2J\"}"
publish -t velmaris/v1/N0CALL.P/14.100/4U1UN -m "${heard//\"dashes\":3/\"dashes\":\"3\"}"
publish -t velmaris/v1/N0CALL.P/14.100/4U1UN -m "${heard//\"dashes\":3/\"dashes\":7}"
publish -t velmaris/v1/N0CALL.P/14.100/4U1UN -m "$(head -c 5000 /dev/zero | tr '\0' ' ')$heard"
publish -t velmaris/v1/N0CALL.P/14.100/4U1UN -m "$(printf '\x1b]0;pwned\x07')"
eventually 5 grep -q "dropped" "$work/hostile.err" || fail "no word of the messages dropped: $(cat "$work/hostile.err")"
sleep 0.3
stop_gather
[[ $gather_status == 143 ]] || fail "--gather did not end by SIGTERM: $gather_status"
expected=$(printf '%s\r\n%s\r\n' "$gathered_header" "$heard_row")
[[ $(cat "$work/hostile.csv") == "$expected" ]] ||
  fail "the gathered log is not the header and the one slot, once: $(cat -A "$work/hostile.csv")"
dropped=$(grep -o '[0-9]* messages\? that' "$work/hostile.err" | awk '{s += $1} END {print s}')
[[ $dropped == 7 ]] || fail "7 hostile messages, $dropped counted: $(cat "$work/hostile.err")"
(($(wc -l <"$work/hostile.err") <= 2)) || fail "the drops are said more than once a minute: $(cat "$work/hostile.err")"
LC_ALL=C grep -q $'[^ -~\r]' "$work/hostile.csv" "$work/hostile.err" && fail "a byte of a hostile message came through raw"

# A log of another shape is not appended to.
printf 'utc,band,call\r\n' >"$work/other.csv"
velmaris --gather "mqtt://127.0.0.1:$broker_port" --log "$work/other.csv" 2>"$work/other.err"
status=$?
[[ $status == 65 ]] || fail "--gather appended to a log of another shape: $status"
[[ $(cat "$work/other.csv") == $'utc,band,call\r' ]] || fail "the other log was changed"

# --- Bad input at the start ---------------------------------------------------
# expect_start_refused NAME STATUS TEXT ARGS...: --gather ends at once with
# STATUS and one line that holds TEXT.
expect_start_refused() {
  local name=$1 want=$2 text=$3
  shift 3
  velmaris --gather "$@" --log "$work/$name.csv" >/dev/null 2>"$work/$name.err"
  local got=$?
  [[ $got == "$want" ]] || fail "$name: status $got, not $want: $(cat "$work/$name.err")"
  [[ $(wc -l <"$work/$name.err") == 1 ]] || fail "$name: not one line: $(cat "$work/$name.err")"
  grep -qF -- "$text" "$work/$name.err" || fail "$name: the line does not say \"$text\": $(cat "$work/$name.err")"
}
expect_start_refused bad-url 64 'is no mqtt://' "http://127.0.0.1:$broker_port"
expect_start_refused url-login 64 'give it in --mqtt-auth FILE' "mqtt://me:secret@127.0.0.1:$broker_port"
grep -q secret "$work/url-login.err" && fail "the password in a URL was shown"
stop_broker
dead_port=$broker_port
expect_start_refused no-broker 69 "mqtt://127.0.0.1:$dead_port: Connection refused" "mqtt://127.0.0.1:$dead_port"

# --- A login refused, a login file others may read -----------------------
broker_port=
touch "$work/passwords"
chmod 600 "$work/passwords"
mosquitto_passwd -b "$work/passwords" n0call right-one 2>/dev/null || fail "mosquitto_passwd failed"
start_broker login "password_file $work/passwords" "allow_anonymous false"
printf 'n0call:wrong-one\n' >"$work/wrong.auth"
printf 'n0call:right-one\n' >"$work/right.auth"
chmod 600 "$work/wrong.auth" "$work/right.auth"
expect_start_refused wrong-login 69 "mqtt://127.0.0.1:$broker_port: refused" "mqtt://127.0.0.1:$broker_port" --mqtt-auth "$work/wrong.auth"
expect_start_refused no-login 69 "refused" "mqtt://127.0.0.1:$broker_port"
grep -q 'right-one\|wrong-one' "$work"/*login.err && fail "a password reached standard error"
for mode in 644 640 604 660; do
  chmod "$mode" "$work/right.auth"
  expect_start_refused "mode-$mode" 64 "chmod 600" "mqtt://127.0.0.1:$broker_port" --mqtt-auth "$work/right.auth"
done
chmod 600 "$work/right.auth"
expect_start_refused missing-auth 64 "$work/none.auth: No such file or directory" "mqtt://127.0.0.1:$broker_port" --mqtt-auth "$work/none.auth"
start_gather login "mqtt://127.0.0.1:$broker_port" --mqtt-auth "$work/right.auth"
mosquitto_pub -h 127.0.0.1 -p "$broker_port" -u n0call -P right-one -q 1 -t "$heard_topic" -m "$heard"
eventually 5 grep -q "^$heard_row" "$work/login.csv" || fail "with the right login no slot was gathered: $(cat "$work/login.err")"
stop_gather
stop_broker

# --- TLS, with a CA made here ---------------------------------------------
broker_port=
(
  cd "$work" || exit 1
  ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 -subj /CN=velmaris-test-ca
  openssl req "${ec[@]}" -keyout server.key -out server.csr -subj /CN=127.0.0.1
  printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile server.ext
  # A CA of no one's, that signed nothing here.
  openssl req -x509 "${ec[@]}" -keyout other.key -out other.pem -days 2 -subj /CN=velmaris-other-ca
) >/dev/null 2>"$work/openssl.err" || fail "openssl made no certificates: $(cat "$work/openssl.err")"
start_broker tls "cafile $work/ca.pem" "certfile $work/server.pem" "keyfile $work/server.key"
tls_url="mqtts://127.0.0.1:$broker_port"
expect_start_refused system-ca 69 "$tls_url:" "$tls_url"
grep -qi 'certificate' "$work/system-ca.err" || fail "a certificate of no system CA is not said to fail: $(cat "$work/system-ca.err")"
expect_start_refused other-ca 69 "$tls_url:" "$tls_url" --mqtt-ca "$work/other.pem"
expect_start_refused missing-ca 64 "the CA file $work/none.pem: No such file" "$tls_url" --mqtt-ca "$work/none.pem"
expect_start_refused plain-ca 64 "--mqtt-ca goes with" "mqtt://127.0.0.1:$broker_port" --mqtt-ca "$work/ca.pem"
start_gather tls "$tls_url" --mqtt-ca "$work/ca.pem"
mosquitto_pub -h 127.0.0.1 -p "$broker_port" --cafile "$work/ca.pem" -q 1 -t "$heard_topic" -m "$heard"
eventually 5 grep -q "^$heard_row" "$work/tls.csv" || fail "over TLS no slot was gathered: $(cat "$work/tls.err")"
stop_gather
stop_broker

finish_checks "the gatherer takes each slot once, drops hostile messages, and refuses a bad start with one line"
