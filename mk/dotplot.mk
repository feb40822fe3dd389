# The dot plot of the bundled example: build/release/example-dotplot.svg, and
# doc/example-dotplot.png rendered by headless Chromium when it is installed.
.PHONY: dotplot-example

CHROMIUM ?= $(shell command -v chromium || command -v chromium-browser)
CHROMIUM_FLAGS = $(if $(filter 0,$(shell id -u)),--no-sandbox) --headless --disable-gpu --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --hide-scrollbars \
  --force-device-scale-factor=1

dotplot-example: build
	./build/release/lumo $(EXAMPLE_Q) $(EXAMPLE_S) -d 3 > build/release/example-light.txt
	./build/release/lumo-dotplot build/release/example-light.txt $(EXAMPLE_Q) $(EXAMPLE_S) \
	  -o build/release/example-dotplot.svg
	@if [ -n "$(CHROMIUM)" ]; then \
	  profile=$$(mktemp -d) && \
	  $(CHROMIUM) $(CHROMIUM_FLAGS) --user-data-dir=$$profile --window-size=920,910 \
	    --screenshot=$(CURDIR)/doc/example-dotplot.png $(CURDIR)/build/release/example-dotplot.svg; \
	  status=$$?; rm -rf $$profile; exit $$status; \
	else echo "chromium is not installed: build/release/example-dotplot.svg only"; fi
