#!/usr/bin/env bash
# Runs a program built with emscripten for node: tools/node-run.sh PROGRAM.js ARGUMENT...
# The loader that Debian's emscripten 3.1.6 writes takes node 18 and later for a browser when their
# fetch() is there and fails ("Failed to parse URL"); without it, it reads the module from disk.
exec node --no-experimental-fetch "$@"
