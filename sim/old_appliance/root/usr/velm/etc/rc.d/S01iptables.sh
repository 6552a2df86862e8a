#!/bin/sh
NAT="nat"
NATTEST="nattest"
FW="fw"
PORTFW="portfw"
start() {
		services="$NAT $NATTEST $FW $PORTFW"
}
