# make demo: install what is missing, build, open the installer in demo mode.
# make test: install what is missing, build, run every test.
BUILD ?= build
PACKAGES := build-essential cmake ninja-build pkg-config \
  libimgui-dev libsdl2-dev libgl-dev libfreetype-dev libstb-dev libtomlplusplus-dev \
  nlohmann-json3-dev libgtest-dev libgmock-dev libssl-dev \
  fonts-dejavu-core fonts-symbola fonts-noto-color-emoji \
  xvfb xauth x11-utils xdotool imagemagick \
  busybox-static rsync parted dosfstools e2fsprogs util-linux curl openssl \
  qemu-system-x86 ovmf kmod cpio cryptsetup lvm2 mdadm strace xfsprogs btrfs-progs ntfs-3g

.PHONY: deps build demo test bench clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

demo: build
	./$(BUILD)/molvar --demo

test: build
	./tests/run_tests.sh $(BUILD)

bench: build
	./tools/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
