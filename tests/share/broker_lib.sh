# What the tests of sharing through a broker share: Mosquitto started on
# a free port of loopback with a configuration of its own, and --gather in
# the background. Sourced after script_lib.sh's in_scratch_list.

for tool in mosquitto mosquitto_pub mosquitto_passwd openssl python3; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing (apt-get install mosquitto mosquitto-clients openssl python3)"
    exit 1
  }
done

# free_port: a TCP port on 127.0.0.1 that no one listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_broker NAME [CONFIG LINE...]: Mosquitto on 127.0.0.1:$broker_port
# (a new port unless $broker_port is set), with the lines given after its
# listener; its log in $work/NAME.broker.log, its process in $broker.
start_broker() {
  local name=$1 line
  shift
  broker_name=$name
  : "${broker_port:=$(free_port)}"
  {
    echo "listener $broker_port 127.0.0.1"
    for line in "$@"; do echo "$line"; done
    [[ " $* " == *" persistence true "* ]] || echo "persistence false"
    # As root it would become the user mosquitto, who may not read the
    # scratch folder.
    echo "user $(id -un)"
    echo "log_dest stderr"
    # Subscriptions too, which start_gather waits for.
    printf 'log_type %s\n' error warning notice information subscribe
  } >"$work/$name.conf"
  [[ " $* " == *" password_file "* || " $* " == *"allow_anonymous false"* ]] || echo "allow_anonymous true" >>"$work/$name.conf"
  mosquitto -c "$work/$name.conf" 2>"$work/$name.broker.log" &
  broker=$!
  pids+=("$broker")
  eventually 5 grep -q "running" "$work/$name.broker.log" || { echo "FAIL: the broker $name did not start: $(cat "$work/$name.broker.log")"; exit 1; }
}
stop_broker() {
  kill -TERM "$broker"
  wait "$broker" 2>/dev/null
}

# start_gather NAME ARGS...: velmaris --gather in the background, its log
# $work/NAME.csv, standard error $work/NAME.err, its process in $gather;
# waits until it has subscribed.
start_gather() {
  local name=$1
  shift
  local subscribed
  subscribed=$(($(grep -c ' velmaris/v1/+/+/+' "$work/$broker_name.broker.log") + 1))
  # Not through the function velmaris, whose subshell would be what the
  # signal reaches.
  "${launch[@]}" "$bin" --gather "$@" --log "$work/$name.csv" 2>"$work/$name.err" &
  gather=$!
  pids+=("$gather")
  eventually 5 test -s "$work/$name.csv" || fail "--gather $name wrote no header: $(cat "$work/$name.err")"
  # The subscription follows the connection: once the broker has it, a
  # message sent is taken.
  eventually 5 subscriptions_reach "$subscribed" ||
    fail "--gather $name did not subscribe: $(cat "$work/$name.err" "$work/$broker_name.broker.log")"
}
# subscriptions_reach N: the broker has logged N subscriptions of a gatherer.
subscriptions_reach() {
  (($(grep -c ' velmaris/v1/+/+/+' "$work/$broker_name.broker.log") >= $1))
}
stop_gather() {
  kill -TERM "$gather"
  wait "$gather" 2>/dev/null
  gather_status=$?
}

