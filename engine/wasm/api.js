
// The page's interface to the HWP engine, appended to the emscripten module so that the engine
// is one ES module plus its .wasm file.
//   await init(wasmUrl)            once; wasmUrl may also be the module's bytes
//   const doc = new HwpDocument(bytes)   bytes: Uint8Array; throws Error(message) when the
//                                        file cannot be shown
//   doc.pageCount, doc.renderPageSvg(i), doc.free()
// Text is measured with globalThis.measureTextWidth(font, text), which the page defines first.

let engineModule = null;

export async function init(wasmUrl) {
  if (engineModule) {
    return;
  }
  const options = {};
  if (typeof wasmUrl === 'string' || wasmUrl instanceof URL) {
    const url = String(wasmUrl);
    options.locateFile = (path) => (path.endsWith('.wasm') ? url : path);
  } else if (wasmUrl instanceof ArrayBuffer || ArrayBuffer.isView(wasmUrl)) {
    options.wasmBinary = wasmUrl;
  }
  engineModule = await createLumadocHwp(options);
}

export class HwpDocument {
  #doc;

  constructor(bytes) {
    if (!engineModule) {
      throw new Error('HWP engine is not initialised');
    }
    if (!(bytes instanceof Uint8Array)) {
      throw new TypeError('HwpDocument expects a Uint8Array');
    }
    const doc = new engineModule.HwpDocument(bytes);
    if (!doc.ok()) {
      const message = doc.error();
      doc.delete();
      throw new Error(message);
    }
    this.#doc = doc;
  }

  get pageCount() {
    return this.#live().pageCount();
  }

  renderPageSvg(index) {
    const doc = this.#live();
    const count = doc.pageCount();
    if (!Number.isInteger(index) || index < 0 || index >= count) {
      throw new RangeError(`page ${index} is outside 0..${count - 1}`);
    }
    return doc.renderPageSvg(index);
  }

  free() {
    if (this.#doc) {
      this.#doc.delete();
      this.#doc = null;
    }
  }

  #live() {
    if (!this.#doc) {
      throw new Error('HwpDocument was freed');
    }
    return this.#doc;
  }
}
