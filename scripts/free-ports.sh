# Sourced by the server scripts. free_ports COUNT prints the first of COUNT consecutive free
# loopback ports, all below the range the system hands out to outgoing connections, which could
# take a port between this check and the server's bind; it fails when it finds none.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_ports() {
  local count=$1 low candidate ok k
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  [ "$low" -gt 11000 ] 2>/dev/null || low=32768
  for _ in $(seq 1 200); do
    candidate=$(( 10000 + (RANDOM % ((low - 10000 - count) / 10)) * 10 ))
    ok=1
    for k in $(seq 0 $((count - 1))); do port_free $((candidate + k)) || { ok=0; break; }; done
    if [ "$ok" = 1 ]; then echo "$candidate"; return 0; fi
  done
  return 1
}
