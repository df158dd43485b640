# Sourced by the tests that read the program's --metrics through a real
# prometheus-node-exporter: the daemon with its textfile collector alone.
#
#   startNodeExporter PORT FOLDER LOG
#       node_exporter on 127.0.0.1:PORT reading the textfile folder FOLDER,
#       its output to LOG; its process id appended to the caller's array
#       `pids` (the caller ends it by that id, on exit too). Returns once it
#       answers, or 1 after 10 s without an answer (or once it has ended),
#       its log on standard error.

startNodeExporter() {
  local port=$1 folder=$2 log=$3 pid
  prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$folder" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/metrics" -o /dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  return 1
}
