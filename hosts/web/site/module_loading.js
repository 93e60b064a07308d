// Put before the module's loader: the page fetches and compiles ifsdrift.wasm
// once and hands the compiled module to the worker that runs the program, so
// that the two instances cost one download and one compilation.
if (typeof document === "undefined") {
  Module.instantiateWasm = (imports, receive) => {
    self.addEventListener("message", function take({ data }) {
      if (data.type !== "module") return;
      self.removeEventListener("message", take);
      WebAssembly.instantiate(data.module, imports).then((instance) => receive(instance, data.module));
    });
    return {};
  };
} else {
  const wasmUrl = new URL("ifsdrift.wasm", document.currentScript.src).href;
  // A server that does not send .wasm as application/wasm gets it fetched again, whole.
  Module.compiledWasm = fetch(wasmUrl, { credentials: "same-origin" })
    .then((response) => WebAssembly.compileStreaming(response))
    .catch(() => fetch(wasmUrl, { credentials: "same-origin" }).then((response) => response.arrayBuffer()).then(WebAssembly.compile));
  Module.instantiateWasm = (imports, receive) => {
    // A module that cannot be had is the page's to say (page.js); nothing starts.
    Module.compiledWasm.then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)), () => {});
    return {};
  };
}
