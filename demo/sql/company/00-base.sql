-- The demo company: the service's own tables and the ERP's settings every request reads.
CREATE TABLE OVGateDB_Param (
  ID INT PRIMARY KEY,
  version VARCHAR(20) NULL,
  WSFE_json VARCHAR(MAX) NULL,
  WSFE_PathPDF VARCHAR(260) NULL,
  SMTP_Host VARCHAR(100) NULL,
  SMTP_Port INT NULL,
  SMTP_User VARCHAR(100) NULL,
  SMTP_Password VARCHAR(200) NULL,
  SMTP_FromAddress VARCHAR(100) NULL,
  SMTP_Login BIT NULL,
  SMTP_UsaSSL BIT NULL,
  mercadopago_json VARCHAR(MAX) NULL
);

CREATE TABLE OVGateDB_Log (
  ID INTEGER PRIMARY KEY,
  talonario INT NULL,
  t_comp VARCHAR(3) NULL,
  n_comp VARCHAR(14) NULL,
  fecha DATETIME NULL,
  usuario VARCHAR(30) NULL,
  terminal VARCHAR(60) NULL,
  direccion_ip VARCHAR(40) NULL
);

CREATE TABLE OVGateDB_Tarea2Plano (
  guid VARCHAR(40) PRIMARY KEY,
  sistema VARCHAR(30) NULL,
  proceso VARCHAR(60) NULL,
  descripcion VARCHAR(200) NULL,
  estado VARCHAR(20) NULL,
  usuario VARCHAR(30) NULL,
  resultado VARCHAR(20) NULL,
  mensaje VARCHAR(MAX) NULL,
  fecha_envio DATETIME NULL,
  fecha_inicio DATETIME NULL,
  fecha_fin DATETIME NULL,
  timestamp BIGINT NULL
);

-- The ERP's decimal settings.
CREATE TABLE tganum (
  ID INTEGER PRIMARY KEY,
  importes SMALLINT NULL,
  precios SMALLINT NULL,
  cantidades SMALLINT NULL
);

INSERT INTO OVGateDB_Param (ID, version, WSFE_PathPDF) VALUES (1, '1.0', '');
INSERT INTO tganum (ID, importes, precios, cantidades) VALUES (1, 2, 4, 2);
