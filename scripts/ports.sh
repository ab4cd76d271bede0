# Sourced by the scripts that start servers for the tests.
#
# A port inside the kernel's range for outgoing connections can be held at any moment by a client socket of any
# program on the machine: a connect probe then finds it "free" (nothing listens) while a server's bind fails. So
# servers listen below that range, on a port this script could bind a moment ago; the caller still retries its
# start on another port, as another script may take the same port between the check and the start.

# The lowest port the kernel gives to outgoing connections (32768 when it cannot be read).
ephemeral_low() {
    local low
    low=$(awk '{print $1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true)
    [[ $low =~ ^[0-9]+$ ]] && [ "$low" -gt 2048 ] || low=32768
    echo "$low"
}

# Whether a TCP server could listen on 127.0.0.1:PORT now (perl-base is on every Debian system).
port_bindable() {
    perl -MIO::Socket::INET -e \
        'IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0], Listen => 1, ReuseAddr => 1, Proto => "tcp") or exit 1' \
        "$1" 2>/dev/null
}

# Prints a port below the outgoing range that can be bound now, picked at random so that scripts running side by
# side rarely pick the same one.
free_port() {
    local low first span port tries
    low=$(ephemeral_low)
    first=10000
    [ "$low" -gt $((first + 1000)) ] || first=1024
    span=$((low - first))
    for tries in $(seq 1 500); do
        port=$((first + (RANDOM * 32768 + RANDOM) % span))
        if port_bindable "$port"; then
            echo "$port"
            return 0
        fi
    done
    echo "no free port below $low" >&2
    return 1
}
