// Put before the module's loader: the page fetches and compiles ifsdrift.wasm
// once and hands the compiled module to the worker that runs the program, so
// that the two instances cost one download and one compilation.
if (typeof document === "undefined") {
  Module.instantiateWasm = (imports, receive) => {
    self.addEventListener("message", function take({ data }) {
      if (data.type !== "module") return;
      self.removeEventListener("message", take);
      WebAssembly.instantiate(data.module, imports).then((instance) => receive(instance, data.module),
        (error) => postMessage({ type: "failed", message: String(error.message || error) }));
    });
    return {};
  };
} else {
  const wasmUrl = new URL("ifsdrift.wasm", document.currentScript.src).href;
  // The build writes its module's SHA-256 here. A module of another build
  // (a site being updated, or a cache's old copy) is refused before it can
  // run, so that this page never runs another build's module.
  const module_sha256 = "ifsdrift-wasm-sha256:0000000000000000000000000000000000000000000000000000000000000000".slice(21);
  const hex = (digest) => Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
  Module.compiledWasm = fetch(wasmUrl, { credentials: "same-origin" })
    .then((response) => {
      if (!response.ok) throw new Error(`ifsdrift.wasm: ${response.status} ${response.statusText}`.trim());
      return response.arrayBuffer();
    })
    .then(async (bytes) => {
      // crypto.subtle is there only in secure contexts, as service workers are.
      if (crypto.subtle && hex(await crypto.subtle.digest("SHA-256", bytes)) !== module_sha256) {
        throw new Error("ifsdrift.wasm is not this page's build (the site is being updated?): reload the page");
      }
      return WebAssembly.compile(bytes);
    });
  Module.instantiateWasm = (imports, receive) => {
    // A module that cannot be had or started is the page's to say (page.js).
    Module.compiledWasm.then((module) => WebAssembly.instantiate(module, imports)
      .then((instance) => receive(instance, module), (error) => Module.cannotStart(error)), () => {});
    return {};
  };
}
