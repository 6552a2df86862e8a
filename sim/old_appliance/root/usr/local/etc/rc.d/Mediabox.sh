#!/bin/sh
# the old media package start script
exit 0
