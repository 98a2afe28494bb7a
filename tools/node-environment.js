// Put before a program built with emscripten for node: the program sees the environment of its
// process (getenv), as a native program does, rather than emscripten's made-up one.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  Object.assign(ENV, process.env);
});
