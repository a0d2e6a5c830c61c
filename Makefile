# Thin wrapper over the CMake presets; see README.md.
.PHONY: deps run run-replicated test build clean format

deps:
	@scripts/install-deps

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target kelvane-server

# Runs the server on the embedded data root var/D3 with the pages of ui/.
run: build
	mkdir -p var/D3/PRM var/D3/PRG/MANUALS
	./build/release/kelvane-server --root var/D3 --web-root ui $(ARGS)

# The same with Litestream beside it, replicating the database to the directory
# var/replica (standing in for the store's S3 bucket) with the intervals of
# deploy/litestream.yml. The server runs Litestream as its own child, watches through
# its metrics endpoint that the replica keeps up and restarts it when it does not; it
# leaves checkpoints to Litestream, which stops when the server does. Restoring:
# scripts/recover --config var/litestream.yml --root DIR (README, "Off-site replication").
run-replicated: build
	mkdir -p var/D3/PRM var/D3/PRG/MANUALS var/replica
	printf 'addr: 127.0.0.1:9090\ndbs:\n  - path: %s\n    monitor-interval: 100ms\n    replicas:\n      - type: file\n        path: %s\n        sync-interval: 250ms\n' \
	  "$(CURDIR)/var/D3/PRM/KELVANE.db" "$(CURDIR)/var/replica" >var/litestream.yml
	./build/release/kelvane-server --root var/D3 --web-root ui \
	  --litestream-config var/litestream.yml --litestream tools/litestream $(ARGS)

# Builds under the address and undefined-behaviour sanitizers and runs every test, then
# the server's own tests under the thread sanitizer.
test: deps
	cmake --workflow --preset asan
	cmake --workflow --preset tsan

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
