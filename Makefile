# Thin wrapper over the CMake presets; see README.md.
.PHONY: deps run test build clean format

deps:
	@scripts/install-deps

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target kelvane-server

# Runs the server on the embedded data root var/D3 with the pages of ui/.
run: build
	mkdir -p var/D3/PRM var/D3/PRG/MANUALS
	./build/release/kelvane-server --root var/D3 --web-root ui $(ARGS)

# Builds under the address and undefined-behaviour sanitizers and runs every test, then
# the server's own tests under the thread sanitizer.
test: deps
	cmake --workflow --preset asan
	cmake --workflow --preset tsan

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
