# Sourced by the web server's probes (inside their private network namespace):
# a run directory removed at exit with every background job, and the pieces a
# probe starts.  Needs $src (the tree's top) set by the probe.
run=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$run"' EXIT

# The broker on the camera's port, logging into the run directory.
start_broker() {
  { cat "$src/conf/mosquitto.conf"; echo "log_dest file $run/mosquitto.log";
    [ "$(id -u)" = 0 ] && echo "user root"; } >"$run/mosquitto.conf"
  mosquitto -c "$run/mosquitto.conf" >/dev/null 2>&1 &
}

# The system service simulator SYSSVC with the login bench / "bench pw".
start_syssvc() {
  printf '{"user":"bench","password":"bench pw"}' >"$run/system-service.json"
  "$1" -c "$run/system-service.json" >"$run/syssvc.log" 2>&1 &
}

# WEBPORTAL serving DOC_ROOT on port 80; returns once a static file is
# answered. Its pid is left in $web.
start_webportal() {
  PARKCAM_WEB_ROOT=$2 PARKCAM_WEB_PORT=80 PARKCAM_WATCHDOG_DIR=$run "$1" >"$run/web.log" 2>&1 &
  web=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null http://127.0.0.1/html/css/style.css && break
    sleep 0.1
  done
}
