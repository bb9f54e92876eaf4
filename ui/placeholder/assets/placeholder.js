// Shows that the page reaches the core: the Vault folder comes from get_app_paths.
const status = document.getElementById("status");
if (window.__DORNAVELT__) {
  window.__DORNAVELT__
    .invoke("get_app_paths", {})
    .then((paths) => {
      status.textContent = "Vault: " + paths.vault_path;
    })
    .catch((error) => {
      status.textContent = String(error);
    });
}
