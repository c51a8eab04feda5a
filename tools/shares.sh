# Real network shares on this computer for the disk service's share tests: Samba serving a folder
# on 127.0.0.1, mounted through FUSE with smbnetfs, and an SFTP folder (sshd on 127.0.0.1) mounted
# with sshfs. Sourced by ./test.
#   ruvex_shares_start DIR   starts what it can under DIR and sets RUVEX_SHARES to
#                            "name=mounted folder;…"; says in one line what it could not start
#   ruvex_shares_stop        unmounts and stops everything ruvex_shares_start started

RUVEX_SHARE_PIDS=()
RUVEX_SHARE_MOUNTS=()
RUVEX_SHARES=""

ruvex_fuse_usable() {
  [ -c /dev/fuse ] && command -v fusermount >/dev/null 2>&1 && [ -r /dev/fuse ] && [ -w /dev/fuse ]
}

# Waits until a folder is a mount point (at most 10 s).
ruvex_wait_mounted() {
  local i
  for i in $(seq 1 100); do
    mountpoint -q "$1" && return 0
    sleep 0.1
  done
  return 1
}

ruvex_start_smb() {
  local top="$1/smb"
  mkdir -p "$top"/{share,run,lock,state,cache,private,log,home/.smb,mnt}
  if ss -ltn 2>/dev/null | grep -q '127.0.0.1:445 \|0.0.0.0:445 \|\*:445 '; then
    echo "smb share: port 445 is taken on this computer, so the SMB share tests are skipped"
    return 0
  fi
  # smbnetfs reaches servers on the standard port only; smbd listens there on loopback alone.
  cat >"$top/smb.conf" <<CONF
[global]
  smb ports = 445
  interfaces = 127.0.0.1
  bind interfaces only = yes
  workgroup = RUVEX
  security = user
  map to guest = Bad User
  guest account = root
  pid directory = $top/run
  lock directory = $top/lock
  state directory = $top/state
  cache directory = $top/cache
  private dir = $top/private
  log file = $top/log/smbd.log
  disable netbios = yes
  load printers = no
  server min protocol = SMB2
[lib]
  path = $top/share
  read only = no
  guest ok = yes
  force user = root
CONF
  printf '[global]\n  client min protocol = SMB2\n  workgroup = RUVEX\n' >"$top/home/.smb/smb.conf"
  printf 'log_file "%s/log/smbnetfs.log"\nsmb_query_browsers "false"\nuse_libsecret "false"\nauth "guest" ""\n' "$top" \
    >"$top/home/.smb/smbnetfs.conf"
  chmod 600 "$top/home/.smb/smbnetfs.conf" "$top/home/.smb/smb.conf"
  smbd -D -s "$top/smb.conf" || { echo "smb share: smbd did not start, so the SMB share tests are skipped"; return 0; }
  local i
  for i in $(seq 1 50); do [ -s "$top/run/smbd.pid" ] && break; sleep 0.1; done
  RUVEX_SHARE_PIDS+=("$(cat "$top/run/smbd.pid")")
  HOME="$top/home" smbnetfs "$top/mnt" -o "config=$top/home/.smb/smbnetfs.conf" 2>>"$top/log/mount.log"
  if ! ruvex_wait_mounted "$top/mnt"; then
    echo "smb share: smbnetfs did not mount, so the SMB share tests are skipped"
    return 0
  fi
  RUVEX_SHARE_MOUNTS+=("$top/mnt")
  for i in $(seq 1 50); do [ -d "$top/mnt/127.0.0.1/lib" ] && break; sleep 0.2; done
  RUVEX_SHARES+="smb=$top/mnt/127.0.0.1/lib;"
}

ruvex_start_sftp() {
  local top="$1/sftp"
  mkdir -p "$top"/{share,mnt} /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$top/host_key" <<<y >/dev/null 2>&1
  ssh-keygen -q -t ed25519 -N '' -f "$top/client_key" <<<y >/dev/null 2>&1
  cp "$top/client_key.pub" "$top/authorized_keys"
  chmod 600 "$top/authorized_keys"
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$top/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $top/host_key
PidFile $top/sshd.pid
AuthorizedKeysFile $top/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
CONF
  "$(command -v sshd || echo /usr/sbin/sshd)" -f "$top/sshd_config" -E "$top/sshd.log" ||
    { echo "sftp share: sshd did not start, so the SFTP share tests are skipped"; return 0; }
  local i
  for i in $(seq 1 50); do [ -s "$top/sshd.pid" ] && break; sleep 0.1; done
  RUVEX_SHARE_PIDS+=("$(cat "$top/sshd.pid")")
  sshfs -p "$port" -o "IdentityFile=$top/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes" \
    "root@127.0.0.1:$top/share" "$top/mnt" 2>>"$top/mount.log"
  if ! ruvex_wait_mounted "$top/mnt"; then
    echo "sftp share: sshfs did not mount, so the SFTP share tests are skipped"
    return 0
  fi
  RUVEX_SHARE_MOUNTS+=("$top/mnt")
  RUVEX_SHARES+="sftp=$top/mnt;"
}

ruvex_shares_start() {
  if ! ruvex_fuse_usable; then
    echo "network shares: FUSE is not available here (/dev/fuse), so the share tests are skipped"
    return 0
  fi
  ruvex_start_smb "$1"
  ruvex_start_sftp "$1"
  export RUVEX_SHARES
}

ruvex_shares_stop() {
  local m p
  for m in "${RUVEX_SHARE_MOUNTS[@]}"; do fusermount -u -z "$m" 2>/dev/null || true; done
  for p in "${RUVEX_SHARE_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  RUVEX_SHARE_MOUNTS=()
  RUVEX_SHARE_PIDS=()
}
